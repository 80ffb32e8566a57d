#include "services/json_text.h"

#include <array>
#include <cstddef>

namespace varnok {

namespace {

// Bytes that cannot be copied as they are: control characters, the quotation mark, the
// backslash, <, > and &, and every byte of a multi-byte sequence (checked for validity).
constexpr auto kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

// Length of the valid UTF-8 sequence at p (0 when invalid), or, when invalid, the length of
// its maximal subpart: the lead byte and the continuation bytes that could still have started
// a valid sequence. `bad` tells which of the two the result is.
size_t utf8Sequence(const unsigned char* p, const unsigned char* end, bool& bad) {
  unsigned char c = p[0];
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates D800-DFFF
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    bad = true;
    return 1;
  }
  size_t have = 1;
  if (p + 1 < end && p[1] >= lo && p[1] <= hi) {
    have = 2;
    while (have < need && p + have < end && (p[have] & 0xC0) == 0x80) ++have;
  }
  bad = have < need;
  return have;
}

void appendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, 6);
    }
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  const auto* run = p;  // start of the bytes not yet copied
  out += '"';
  while (p < end) {
    if (!kSpecial[*p]) {
      ++p;
      continue;
    }
    if (*p < 0x80) {
      out.append(reinterpret_cast<const char*>(run), p - run);
      appendEscape(out, *p);
      run = ++p;
      continue;
    }
    bool bad = false;
    size_t n = utf8Sequence(p, end, bad);
    if (bad) {
      out.append(reinterpret_cast<const char*>(run), p - run);
      out += "\\ufffd";
      run = p += n;
    } else if (n == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
      out.append(reinterpret_cast<const char*>(run), p - run);
      out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
      run = p += n;
    } else {
      p += n;
    }
  }
  out.append(reinterpret_cast<const char*>(run), p - run);
  out += '"';
}

}  // namespace varnok
