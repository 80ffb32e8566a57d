#include "store/site_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/json_text.h"
#include "store/json_codec.h"

namespace varnok {
namespace {

// The cases of the blank-name rule, shared with the page's own test: the bytes of each name
// and whether it is blank.
struct BlankCase {
  std::string name;
  bool blank;
};

std::vector<BlankCase> blankCases() {
  std::ifstream in(VARNOK_BLANK_NAME_CASES);
  std::vector<BlankCase> cases;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string hex, kind;
    if (!(fields >> hex >> kind)) continue;
    BlankCase c{"", kind == "blank"};
    if (hex != "-")
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        c.name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    cases.push_back(c);
  }
  return cases;
}

// The page trims with JavaScript's rules; the program must call the same names blank.
TEST(SiteName, BlankIsWhatJavaScriptTrimsToNothing) {
  const std::vector<BlankCase> cases = blankCases();
  ASSERT_FALSE(cases.empty()) << VARNOK_BLANK_NAME_CASES;
  for (const BlankCase& c : cases) EXPECT_EQ(blankSiteName(c.name), c.blank) << c.name;
}

// A name that is not UTF-8 (a CP949 file, bytes cut off) is shown and sent back by the page as
// the JSON writer writes it; the store must hold that same text to match the page's name.
TEST(SiteName, IllFormedBytesBecomeWhatTheWriterWrites) {
  struct Case {
    std::string name;
    bool valid;
    std::string shown;
  } cases[] = {
      {"", true, ""},
      {"KB\xEA\xB5\xAD\xEB\xAF\xBC", true, "KB\xEA\xB5\xAD\xEB\xAF\xBC"},  // KB국민
      {"\xF0\x9F\x8F\xA6", true, "\xF0\x9F\x8F\xA6"},                      // U+1F3E6
      {"\xB1\xB9\xB9\xCE", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // 국민 in CP949
      {"a\xE3\x80", false, "a\xEF\xBF\xBD"},                 // cut off: one maximal subpart
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},       // over-long
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},  // U+FFFD itself is a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validUtf8(c.name), c.valid) << c.name;
    EXPECT_EQ(validSiteName(c.name), c.shown) << c.name;
    EXPECT_TRUE(validUtf8(validSiteName(c.name))) << c.name;
    // What a reader of the writer's JSON (the page) gets for the name.
    std::string written = "[";
    appendJsonString(written, c.name);
    std::vector<std::string> read;
    ASSERT_EQ(decodeJson(written + "]", read), std::nullopt) << written;
    EXPECT_EQ(read, std::vector<std::string>{c.shown})
        << "the page reads the same text for " << c.name;
  }
}

}  // namespace
}  // namespace varnok
