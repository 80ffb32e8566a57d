// The notices of the settings and the profile file: autostart set or not, and a change that
// did not reach its file.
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

}  // namespace varnok::texts
