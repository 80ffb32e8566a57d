#include "store/site_name.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace varnok
