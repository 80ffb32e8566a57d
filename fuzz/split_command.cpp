// splitCmdArgument on any command line. Besides not crashing, what every result must satisfy:
// no argument without a program; a program never longer than the input; a program that is not
// the input whole came from a blank in the last element's extension, and the input ends with
// that blank and the argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/split_command.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using varnok::fuzz::check;
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto [program, argument] = varnok::splitCmdArgument(s);
  const std::string detail =
      "input [" + std::string(s) + "] program [" + program + "] argument [" + argument + "]";
  check(!program.empty() || argument.empty(), "an argument without a program", detail);
  check(program.size() <= s.size(), "the program is longer than the input", detail);
  if (program.empty() || program == s) {
    check(argument.empty(), "an argument beside the whole input", detail);
  } else {
    check(s.ends_with(" " + argument), "the input does not end with the argument", detail);
  }
  return 0;
}
