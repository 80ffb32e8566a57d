#include "store/site_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/json_text.h"
#include "store/json_codec.h"

namespace varnok {
namespace {

// The page trims with JavaScript's rules; the program must call the same names blank.
TEST(SiteName, BlankIsWhatJavaScriptTrimsToNothing) {
  struct Case {
    std::string name;
    bool blank;
  } cases[] = {
      {"", true},
      {" ", true},
      {"\t\r\n\v\f ", true},
      {"\xC2\xA0", true},      // no-break space
      {"\xE3\x80\x80", true},  // ideographic space, as Korean input methods type it
      {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F", true},
      {"\xEF\xBB\xBF", true},   // byte-order mark
      {"\xE1\x9A\x80", true},   // Ogham space mark
      {"\xE2\x80\x8B", false},  // zero-width space: not trimmed
      {"KB", false},
      {" KB ", false},
      {"\xE3\x80\x80국민\xE3\x80\x80", false},
      {std::string("\0", 1), false},  // a NUL is no white space
      {"\xC2", false},                // cut-off UTF-8
      {"\xE3\x80", false},
      {"\xC0\xA0", false},  // an over-long form is not a blank
      {"\x85", false},      // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(blankSiteName(c.name), c.blank) << c.name;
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
