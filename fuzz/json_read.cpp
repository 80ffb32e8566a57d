// The JSON reading rules on any text, into every record that the program reads or writes.
// Whatever a text leaves in a record (all of it, part of it after a wrongly typed value, or
// nothing when it is ill-formed), the record's written form must read back without an error
// into an equal record that writes the same bytes again; and an ill-formed text changes
// nothing in a record that was filled before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/records.h"

namespace {

using varnok::Error;
using varnok::fuzz::check;

bool illFormed(const Error& e) {
  return e && e->starts_with("ill-formed JSON");
}

template <typename T>
std::string encode(const T& v) {
  return varnok::encodeJson(v);
}

std::string encode(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    varnok::appendJsonString(out, v[i]);
  }
  return out + "]";
}

template <typename T>
void readInto(std::string_view text, const char* type) {
  T record{};
  Error e = varnok::decodeJson(text, record);
  // The first writing turns bytes that are not UTF-8 into U+FFFD; from then on reading and
  // writing must change nothing.
  T again{};
  Error back = varnok::decodeJson(encode(record), again);
  check(!back, std::string(type) + ": the written form does not read back: " + back.value_or(""),
        encode(record));
  const std::string written = encode(again);
  T third{};
  back = varnok::decodeJson(written, third);
  check(!back && third == again && encode(third) == written,
        std::string(type) + ": reading the written form changes it", written);

  // Over a filled record an ill-formed text takes nothing at all.
  T filled = again;
  Error over = varnok::decodeJson(text, filled);
  check(illFormed(over) == illFormed(e),
        std::string(type) + ": well-formedness depends on the record read into");
  if (illFormed(over))
    check(filled == again, std::string(type) + ": an ill-formed text changed the record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  readInto<varnok::Win32_Process>(text, "Win32_Process");
  readInto<varnok::Win32_Service>(text, "Win32_Service");
  readInto<varnok::oneTarget>(text, "oneTarget");
  readInto<varnok::targetData>(text, "targetData");
  readInto<varnok::oneTargetCnt>(text, "oneTargetCnt");
  readInto<varnok::targetList>(text, "targetList");
  readInto<varnok::varnokProcess>(text, "varnokProcess");
  readInto<varnok::varnokConfig>(text, "varnokConfig");
  readInto<std::vector<std::string>>(text, "list of texts");
  return 0;
}
