// The request form on any query string, body and content type: the body counts only for a
// URL-encoded POST and its fields come first, and every field survives being percent-encoded
// again and read back (decoding loses nothing and invents nothing).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "web/form.h"

namespace {

using varnok::fuzz::check;

std::string percentEncoded(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string describe(const varnok::webForm& form) {
  std::string out;
  for (const auto& f : form) out += "[" + f.name + "]=[" + f.value + "] ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kMethods[] = {"GET", "POST", "PUT", "post"};
  static const char* const kTypes[] = {"application/x-www-form-urlencoded",
                                       "Application/X-WWW-Form-Urlencoded; charset=utf-8",
                                       "text/plain", ""};
  varnok::webRequest req;
  req.method = kMethods[in.ConsumeIntegralInRange<size_t>(0, 3)];
  const size_t type = in.ConsumeIntegralInRange<size_t>(0, 4);
  req.contentType = type < 4 ? kTypes[type] : in.ConsumeRandomLengthString(64);
  req.query = in.ConsumeRandomLengthString(4096);
  req.body = in.ConsumeRemainingBytesAsString();

  varnok::webForm form = varnok::parseForm(req);
  const bool bodyCounts = req.method == "POST" && varnok::isFormContentType(req.contentType);
  varnok::webForm expected;
  if (bodyCounts) varnok::appendFormFields(expected, req.body);
  varnok::appendFormFields(expected, req.query);
  check(describe(form) == describe(expected), "the form is not the body's fields, then the query's",
        describe(form));

  // Encoded again, the fields read back as they are.
  std::string again;
  for (const auto& f : form) {
    if (!again.empty()) again += '&';
    again += percentEncoded(f.name) + "=" + percentEncoded(f.value);
  }
  varnok::webForm reread;
  varnok::appendFormFields(reread, again);
  // A field whose name and value are both empty is written as "=", which reads as one.
  check(describe(reread) == describe(form), "fields change when encoded again",
        describe(form) + "\n" + describe(reread));

  return 0;
}
