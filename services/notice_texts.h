// Every text that the program shows the user outside the admin page: the titles and texts of
// its notices and message boxes, in one place. Texts with counts are printf formats.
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

// Stop and start passes: programs, services and (for a stop with removals) removed services.
inline constexpr const char* kStopTitle = "플러그인 정지";
inline constexpr const char* kStoppedFormat =
    "%d 개의 프로그램과 %d 개의 서비스가 정지되었습니다. 일부 서비스나 프로세스는 정지되지 "
    "못할 수 있습니다.";
inline constexpr const char* kStoppedAndRemovedFormat =
    "%d 개의 프로그램과 %d 개의 서비스가 정지되었으며 %d 개의 정지불가 서비스를 "
    "제거하였습니다. 일부 서비스나 프로세스는 정지되지 못할 수 있습니다.";
// Follows either stop text, after a space, when what the pass ended and stopped used memory that
// could be read: the amount ("12.3 MB"), a lower bound when some of it could not be read.
inline constexpr const char* kFreedFormat = " 정지한 플러그인이 쓰던 메모리 %s를 비웠습니다.";
inline constexpr const char* kFreedAtLeastFormat =
    " 정지한 플러그인이 쓰던 메모리 %s 이상을 비웠습니다.";
inline constexpr const char* kStartTitle = "플러그인 실행";
inline constexpr const char* kStartedFormat = "%d 개의 프로그램과 %d 개의 서비스를 실행하였습니다.";

// Site detection.
inline constexpr const char* kSiteDetectedTitle = "실시간 감지 - 사이트 감지";
inline constexpr const char* kSiteDetectedText =
    "웹브라우저를 감지하였습니다. 관련된 플러그인을 시작합니다. 잠시만기다리세요...";
inline constexpr const char* kSiteEndedTitle = "실시간 감지 - 사이트 종료";
inline constexpr const char* kSiteEndedText =
    "웹브라우저가 종료되었습니다. 해당 브라우저가 사용한 플러그인을 중지시킵니다.";

// Autostart.
inline constexpr const char* kAutostartTitle = "설정 완료";
inline constexpr const char* kAutostartOnText =
    "성공적으로 시작프로그램에 등록하였습니다. 윈도 시작시 자동으로 실행됩니다.";
inline constexpr const char* kAutostartOffText =
    "성공적으로 시작프로그램에서 제거하였습니다. 더이상 윈도 시작시 실행되지 않습니다.";
// Autostart asked for by a user other than the account VARNOK runs as (a standard user who
// gave an administrator's password): the user's account goes between the two.
inline constexpr const char* kAutostartNotSetTitle = "시작프로그램 안내";
inline constexpr const char* kAutostartOtherUserBefore =
    "시작프로그램에 등록하지 않았습니다. 윈도 시작시 자동 실행은 로그인한 계정(";
inline constexpr const char* kAutostartOtherUserAfter =
    ")이 관리자 계정이고 VARNOK를 그 계정으로 실행했을 때만 설정할 수 있습니다.";

// A change that did not reach its file because another program holds the file; the file's
// name goes before the text. Not written: the change is in force until VARNOK ends. Not read
// (held since start): nothing was changed.
inline constexpr const char* kNotSavedTitle = "저장 안내";
inline constexpr const char* kNotWrittenText =
    " 파일에 저장하지 못했습니다. 다른 프로그램(백신, 백업, 동기화 프로그램 등)이 파일을 쓰고 "
    "있거나 디스크에 쓸 수 없습니다. 바뀐 내용은 VARNOK가 실행되는 동안만 유지되며, 다시 "
    "저장하면 함께 저장됩니다.";
inline constexpr const char* kNotReadText =
    " 파일을 다른 프로그램이 쓰고 있어 읽지 못했으므로 아무것도 바꾸지 않았습니다. 그 "
    "프로그램이 파일을 놓으면 VARNOK가 다시 읽습니다. 그 뒤에 다시 시도하세요.";

// At start, the record of the plug-ins held back from Windows' start-up does not read: its
// path goes between the two.
inline constexpr const char* kBootHoldUnreadTitle = "부팅 시 자동 실행 막기 안내";
inline constexpr const char* kBootHoldUnreadBefore =
    "보류 기록 파일을 읽을 수 없어 VARNOK가 바꾼 시작 유형을 알 수 없습니다: ";
inline constexpr const char* kBootHoldUnreadAfter =
    " 파일은 그대로 두었으며 아무것도 바꾸거나 되돌리지 않았습니다. 관리 페이지에서 확인하세요.";

// The consent box of a profile change that adds programs or services (web/consent.h): the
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
