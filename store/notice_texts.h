// The notices of the settings and the profile file: a change that did not reach its file.
#pragma once

namespace varnok::texts {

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
