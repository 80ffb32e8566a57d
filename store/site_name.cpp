#include "store/site_name.h"

#include <cstdint>

namespace varnok {

namespace {

// The code points that JavaScript's String.prototype.trim removes.
bool isTrimmedSpace(uint32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point that starts at text[i] and its length in bytes; 0 bytes when the sequence
// is not well-formed UTF-8 (such a byte is no white space).
uint32_t decodeAt(std::string_view text, size_t i, size_t& length) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  length = 0;
  if (n == 0 || i + n > text.size()) return 0;
  uint32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cont = static_cast<unsigned char>(text[i + k]);
    if ((cont >> 6) != 2) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n]) return 0;  // an over-long form stands for nothing
  length = n;
  return c;
}

}  // namespace

bool blankSiteName(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    size_t length = 0;
    uint32_t c = decodeAt(name, i, length);
    if (length == 0 || !isTrimmedSpace(c)) return false;
    i += length;
  }
  return true;
}

}  // namespace varnok
