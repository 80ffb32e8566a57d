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

// Length of the well-formed sequence at text[i] (bad false), or of its maximal subpart: the lead
// byte and the continuation bytes that could still have begun a well-formed sequence (bad
// true).
size_t sequenceAt(std::string_view text, size_t i, bool& bad) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  bad = false;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // over-long
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;  // over-long
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    bad = true;
    return 1;
  }
  size_t have = 1;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (i + 1 < text.size() && byte(1) >= lo && byte(1) <= hi) {
    have = 2;
    while (have < need && i + have < text.size() && (byte(have) & 0xC0) == 0x80) ++have;
  }
  bad = have < need;
  return have;
}

}  // namespace

bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    bool bad;
    i += sequenceAt(text, i, bad);
    if (bad) return false;
  }
  return true;
}

std::string validSiteName(std::string_view name) {
  if (validUtf8(name)) return std::string(name);
  std::string out;
  for (size_t i = 0; i < name.size();) {
    bool bad;
    size_t n = sequenceAt(name, i, bad);
    if (bad) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(name.substr(i, n));
    }
    i += n;
  }
  return out;
}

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
