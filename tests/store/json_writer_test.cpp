// The writer of described records: each kind of member in the codec's form, absent and
// omitted members, nesting, and the codec's own records inside.
#include "store/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "store/json_codec.h"

namespace varnok {
namespace {

// A small described record whose optional number is written as null when unset, as the Nested
// expectation shows.
struct inner {
  std::string Name;
  std::optional<uint64_t> Bytes;
};
// The tuple lists each member's key and pointer, and its order is the order in which the writer
// emits the keys.
constexpr auto jsonFields(const inner*) {
  return std::tuple{jsonMember("Name", &inner::Name), jsonMember("Bytes", &inner::Bytes)};
}

// Omittable members first, between and last: an object must never begin or end with a comma.
struct sparse {
  std::optional<std::string> First;
  int Middle = 0;
  std::optional<bool> Between;
  std::optional<int> Null;
  std::optional<std::vector<std::string>> Last;
};
// jsonMemberOrNone drops an unset member from the output entirely, while jsonMember writes an
// unset optional as null, as Null shows.
constexpr auto jsonFields(const sparse*) {
  return std::tuple{jsonMemberOrNone("First", &sparse::First),
                    jsonMember("Middle", &sparse::Middle),
                    jsonMemberOrNone("Between", &sparse::Between),
                    jsonMember("Null", &sparse::Null), jsonMemberOrNone("Last", &sparse::Last)};
}

struct outer {
  int64_t Signed = 0;
  uint64_t Unsigned = 0;
  std::vector<bool> Flags;
  std::vector<std::vector<inner>> Nested;
  std::vector<Win32_Service> Codec;
  OptList<Win32_Process> Absent;
  jsonText Raw;
};
// The members cover 64-bit extremes, a list of bools, lists of lists of described records, the
// codec's own records, an absent OptList and raw JSON text.
constexpr auto jsonFields(const outer*) {
  return std::tuple{jsonMember("Signed", &outer::Signed), jsonMember("Unsigned", &outer::Unsigned),
                    jsonMember("Flags", &outer::Flags),   jsonMember("Nested", &outer::Nested),
                    jsonMember("Codec", &outer::Codec),   jsonMember("Absent", &outer::Absent),
                    jsonMember("Raw", &outer::Raw)};
}

TEST(JsonWriter, OmittedMembersLeaveNoCommaAndAbsentOnesAreNull) {
  struct Case {
    const char* what;
    sparse value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"all omitted or null", {}, R"({"Middle":0,"Null":null})"},
      {"first and last present",
       {"a", 1, std::nullopt, 2, std::vector<std::string>{}},
       R"({"First":"a","Middle":1,"Null":2,"Last":[]})"},
      {"a present false is written, not omitted",
       {std::nullopt, -1, false, std::nullopt, std::vector<std::string>{"x", ""}},
       R"({"Middle":-1,"Between":false,"Null":null,"Last":["x",""]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(toJson(c.value), c.expected) << c.what;
}

TEST(JsonWriter, NumbersListsNestingAndTheCodecsRecords) {
  outer o;
  o.Signed = std::numeric_limits<int64_t>::min();
  o.Unsigned = std::numeric_limits<uint64_t>::max();
  o.Flags = {true, false, true};
  // The first inner list is empty and written []. {"n", 0} holds a present zero, written as 0
  // rather than null.
  o.Nested = {{}, {{"n", 0}, {"m", std::nullopt}}};
  o.Codec = {{7, true, "Svc", "c", "p", "Running", "d"}};
  // Raw holds ready JSON text, which the expected output shows inserted as is, without quotes or
  // escaping.
  o.Raw = {R"({"Already":[1]})"};
  EXPECT_EQ(toJson(o), R"({"Signed":-9223372036854775808,"Unsigned":18446744073709551615,)"
                       R"("Flags":[true,false,true],"Nested":[[],[{"Name":"n","Bytes":0},)"
                       R"({"Name":"m","Bytes":null}]],"Codec":[)" +
                           encodeJson(o.Codec[0]) + R"(],"Absent":null,"Raw":{"Already":[1]}})");
  // The codec's records inside a reply are its own form, absent lists included.
  oneTarget t;
  t.SiteName = "s";
  t.Service.emplace();  // present and empty, beside two absent lists
  OptList<oneTarget> targets = std::vector<oneTarget>{t};
  targetData file;
  file.Targets = targets;
  // toJson of an OptList of targets must match the codec's encodeJson byte for byte, including its
  // null and [] lists.
  EXPECT_EQ(R"({"Targets":)" + toJson(targets) + "}", encodeJson(file));
  EXPECT_EQ(toJson(OptList<oneTarget>()), "null");
}

TEST(JsonWriter, TextsAreEscapedAsTheCodecWritesThem) {
  for (const std::string& text :
       {std::string("plain"), std::string("<a href=\"x\">&</a>"), std::string("\n\t\x01\\"),
        std::string("\xE2\x80\xA8\xE2\x80\xA9"), std::string("\xFF bad"), std::string("한글")}) {
    std::string expected;
    appendJsonString(expected, text);
    // The Name value must come out exactly as appendJsonString writes it, so both writers escape
    // every text alike, invalid bytes included.
    EXPECT_EQ(toJson(inner{text, 1}), R"({"Name":)" + expected + R"(,"Bytes":1})") << text;
  }
  EXPECT_EQ(toJson(std::vector<std::string>{"<", "\xE2\x80\xA8"}), R"(["\u003c","\u2028"])");
}

}  // namespace
}  // namespace varnok
