// The texts that the program's own windows show: its message boxes, the notice at start, the
// consent box, the tray icon's menu and tooltip, and the quit question. Texts with counts are
// printf formats.
#pragma once

namespace varnok::texts {

// Message boxes.
inline constexpr const char* kBoxCaption = "::알림::";
inline constexpr const char* kComponentMissing = "ProcessEvent.dll 을 로드할 수 없습니다.";
// The server could not listen: the port goes between the two.
inline constexpr const char* kServerGoneBefore = "관리페이지 서버(127.0.0.1:";
inline constexpr const char* kServerGoneAfter =
    ")를 열 수 없어 VARNOK를 종료합니다. VARNOK를 다시 실행해 주세요.";

// Start-up.
inline constexpr const char* kStartedTitle = "실행안내";
inline constexpr const char* kStartedText = "Quillo's VARNOK가 실행되었습니다.";

// The consent box of a profile change that adds programs or services (app/consent_box.h): the
// caption, the text before the list of sites, the headings of its lists, and the question.
inline constexpr const char* kConsentCaption = "VARNOK 확인";
inline constexpr const char* kConsentIntro =
    "VARNOK 관리대상에 아래 사이트의 프로그램과 서비스를 추가하려고 합니다.\n"
    "추가하면 VARNOK는 그 사이트가 열릴 때 아래 프로그램을 관리자 권한으로 실행하고, 아래 "
    "서비스를 시작하고 정지합니다(정지불가 서비스는 설정에 따라 제거합니다).\n"
    "관리 페이지에서 직접 '새 사이트 추가'나 가져오기 저장을 누른 것이 아니라면 \"아니요\"를 "
    "누르세요.\n\n";
inline constexpr const char* kConsentSite = "사이트: ";
inline constexpr const char* kConsentPrograms = "프로그램";
inline constexpr const char* kConsentServices = "서비스(정지가능)";
inline constexpr const char* kConsentNsServices = "서비스(정지불가)";
inline constexpr const char* kConsentRuns = "  실행: ";
inline constexpr const char* kConsentQuestion =
    "\n추가할까요? 2분 안에 답하지 않으면 추가하지 않습니다.";

// The tray icon: its menu rows after the first four, and the tooltip (the state on the first
// line, the sites whose plug-ins run on the second; "외 %d곳" counts the names left out).
inline constexpr const char* kMenuAllStop = "전체 정지";
inline constexpr const char* kMenuAllStart = "전체 시작";
inline constexpr const char* kMenuDetectWeb = "브라우저 감시";
inline constexpr const char* kTipWatching = "VARNOK — 감시 중";
inline constexpr const char* kTipNotWatching = "VARNOK — 감시 꺼짐";
inline constexpr const char* kTipRunning = "실행 중: ";
inline constexpr const char* kTipMoreFormat = " 외 %d곳";

// "종료" from the tray or the page: whether the plug-ins that VARNOK keeps stopped start again
// before it ends ("예", the default, also when nobody answers).
inline constexpr const char* kQuitCaption = "VARNOK 종료";
inline constexpr const char* kQuitQuestion =
    "VARNOK를 종료합니다.\n\n"
    "VARNOK가 정지해 둔 보안 프로그램(플러그인)을 다시 시작할까요?\n\n"
    "\"예\": 모든 사이트의 보안 프로그램을 시작한 뒤 종료합니다. 은행·공공 사이트를 VARNOK 없이 "
    "그대로 쓸 수 있습니다.\n"
    "\"아니요\": 정지된 그대로 두고 종료합니다.\n\n"
    "2분 안에 답하지 않으면 \"예\"로 합니다.";

// A second start while a copy of VARNOK from another folder runs: its folder goes between
// the two.
inline constexpr const char* kOtherCopyBefore = "다른 폴더의 VARNOK가 이미 실행 중입니다.\n\n";
inline constexpr const char* kOtherCopyAfter =
    "\n\n실행 중인 VARNOK의 관리페이지를 엽니다. 이 폴더의 VARNOK를 쓰려면 트레이 아이콘 "
    "메뉴의 \"종료\"로 실행 중인 VARNOK를 끝낸 뒤 다시 실행하세요.";

}  // namespace varnok::texts
