// The notices of the stop and start passes, of the autostart and of the record of what is held
// back from Windows' start-up. Texts with counts are printf formats.
#pragma once

namespace varnok::texts {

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

// At start, the record of the plug-ins held back from Windows' start-up does not read: its
// path goes between the two.
inline constexpr const char* kBootHoldUnreadTitle = "부팅 시 자동 실행 막기 안내";
inline constexpr const char* kBootHoldUnreadBefore =
    "보류 기록 파일을 읽을 수 없어 VARNOK가 바꾼 시작 유형을 알 수 없습니다: ";
inline constexpr const char* kBootHoldUnreadAfter =
    " 파일은 그대로 두었으며 아무것도 바꾸거나 되돌리지 않았습니다. 관리 페이지에서 확인하세요.";

}  // namespace varnok::texts
