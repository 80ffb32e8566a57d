// atoUint32 on any text: the value of one or more decimal digits that fit in 32 bits, 0 for
// everything else; compared with std::from_chars, which has the same rule when the whole text
// must be used.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "web/form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  uint32_t expected = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) expected = 0;
  uint32_t got = varnok::atoUint32(text);
  varnok::fuzz::check(got == expected, "atoUint32 differs from from_chars",
                      std::to_string(got) + " != " + std::to_string(expected));
  return 0;
}
