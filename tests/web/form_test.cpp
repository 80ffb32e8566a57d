/*
 * Tests the helpers that turn a request into values, and one route that uses them. atoUint32
 * accepts only whole strings of ASCII digits that fit 32 bits. parseForm and formValue pick a
 * field from the urlencoded body or the query. decodeJson accepts only a JSON list of strings as
 * site names. The last test runs the fixture's server and shows /delTarget taking its siteName by
 * those same rules.
 */
#include "web/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/json_codec.h"
#include "store/target_store.h"
#include "tests/web/web_fixture.h"

namespace varnok {
namespace {

// atoUint32 gives 0 both for "0" and for every refused text, so these cases can only show that a
// refusal yields 0, not tell it apart from zero. The range is judged on the value, not the digit
// count: 24 digits with leading zeros still give 4294967295. "18446744073709551617" is 2^64 + 1,
// so a check done in 64-bit arithmetic would see 1 and pass it; the case expects 0.
TEST(AtoUint32, DecimalDigitsThatFitAndNothingElse) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"0042", 42},
      {"4294967295", 4294967295u},
      {"000000000000004294967295", 4294967295u},  // leading zeros do not count against the range
      {"4294967296", 0},
      {"18446744073709551617", 0},  // wraps to 1 in 64 bits
      {"99999999999999999999999", 0},
      {"", 0},
      {"+1", 0},
      {"-0", 0},
      {"-1", 0},
      {" 1", 0},
      {"1 ", 0},
      {"12a", 0},
      {"0x10", 0},
      {"1.5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(atoUint32(c.text), c.want) << '"' << c.text << '"';
}

// The body is read only for POST with an urlencoded type. The type's name is compared
// case-insensitively and parameters such as charset are ignored; any other method or type falls
// back to the query. Field names are case-sensitive ("A" does not answer "a"). A pair with a bad
// escape, "%zz" or "%4", is dropped rather than winning as first, so "a=%zz&a=2" gives "2". A bare
// "a" does count as a first, empty value. Only the first "=" splits, so "a=3=4" gives "3=4".
TEST(Form, BodyFieldsComeFirstAndTheFirstValueCounts) {
  struct Case {
    std::string method, contentType, query, body, name, value;
  };
  const std::string form = "application/x-www-form-urlencoded";
  const std::vector<Case> cases = {
      {"GET", "", "a=1&a=2", "", "a", "1"},
      {"POST", form, "a=q", "a=b", "a", "b"},
      {"POST", form, "a=q", "b=1", "a", "q"},
      {"POST", form + "; charset=UTF-8", "a=q", "a=b", "a", "b"},
      {"POST", "Application/X-WWW-Form-URLEncoded", "", "a=b", "a", "b"},
      {"POST", "text/plain", "a=q", "a=b", "a", "q"},
      {"POST", "multipart/form-data; boundary=x", "", "a=b", "a", ""},
      {"PUT", form, "a=q", "a=b", "a", "q"},
      {"GET", form, "a=q", "a=b", "a", "q"},
      {"GET", "", "A=1", "", "a", ""},
      {"GET", "", "", "", "a", ""},
      {"GET", "", "a=x+y%21%E2%82%AC", "", "a", "x y!\xe2\x82\xac"},
      {"GET", "", "a%5Bb%5D=1", "", "a[b]", "1"},
      {"GET", "", "a=%zz&a=2", "", "a", "2"},
      {"GET", "", "a=%4", "", "a", ""},
      {"GET", "", "a&a=2", "", "a", ""},
      {"GET", "", "b=1&&a=3=4", "", "a", "3=4"},
      {"GET", "", "_=1700000000000&cmd=stop", "", "cmd", "stop"},
  };
  // Each case builds its own webRequest, so nothing carries over between cases.
  for (const Case& c : cases) {
    webRequest req;
    req.method = c.method;
    req.contentType = c.contentType;
    req.query = c.query;
    req.body = c.body;
    EXPECT_EQ(formValue(parseForm(req), c.name), c.value)
        << c.method << " " << c.contentType << " ?" << c.query << " body " << c.body;
  }
}

TEST(SiteNames, DecodeOnlyAJsonListOfTexts) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> names;  // none: an error
  };
  const std::vector<Case> cases = {
      {R"(["bank","gov"])", std::vector<std::string>{"bank", "gov"}},
      {R"( ["bank"] )", std::vector<std::string>{"bank"}},
      {"[]", std::vector<std::string>{}},
      {"null", std::vector<std::string>{}},
      {R"(["\uc740\ud589","a\u0000b"])",
       std::vector<std::string>{"\xec\x9d\x80\xed\x96\x89", std::string("a\0b", 3)}},
      {R"(["\ud800"])", std::vector<std::string>{"\xef\xbf\xbd"}},
      {R"(["bank",1])", std::nullopt},
      {R"(["bank",null])", std::nullopt},
      {R"([["bank"]])", std::nullopt},
      {R"("bank")", std::nullopt},
      {R"({"bank":1})", std::nullopt},
      {"[", std::nullopt},
      {R"(["bank"]x)", std::nullopt},
      {"", std::nullopt},
      {"\xef\xbb\xbf[]", std::nullopt},
  };
  for (const Case& c : cases) {
    // Starting from {"before"} shows that a failed decode leaves the target as it was, while a
    // successful one replaces it entirely, even with an empty list.
    std::vector<std::string> names = {"before"};
    Error e = decodeJson(c.text, names);
    if (c.names) {
      EXPECT_EQ(e, std::nullopt) << c.text;
      EXPECT_EQ(names, *c.names) << c.text;
    } else {
      EXPECT_NE(e, std::nullopt) << c.text;
      EXPECT_EQ(names, std::vector<std::string>{"before"}) << c.text;
    }
  }
}

using webtest::site;
using webtest::WebTest;

// Four requests against sites "my bank!", A, B and C. A posted form field beats the query, so the
// first request deletes A, not B. A repeated query name counts once, so only C goes. "+" and "%21"
// decode to " " and "!". "sitename" is not "siteName", so the last request still answers 200 but
// deletes nothing.
TEST_F(WebTest, ParametersTravelInTheQueryOrInAPostedForm) {
  startServer();
  auto sites = [this] {
    // stored() is dereferenced without a check; the list is set just before, so it holds a value
    // here.
    const OptList<oneTarget> storedNow = stored();
    std::vector<std::string> names;
    for (const oneTarget& t : *storedNow) names.push_back(t.SiteName);
    return names;
  };
  { setProfiles(std::vector<oneTarget>{site("my bank!"), site("A"), site("B"), site("C")}); }
  const webtest::Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(api("/delTarget?siteName=B", "POST", "siteName=A", form).result_int(), 200);
  EXPECT_EQ(sites(), (std::vector<std::string>{"my bank!", "B", "C"}));
  EXPECT_EQ(api("/delTarget?siteName=C&siteName=B").result_int(), 200);
  EXPECT_EQ(sites(), (std::vector<std::string>{"my bank!", "B"}));
  EXPECT_EQ(api("/delTarget?siteName=my+bank%21").result_int(), 200);
  EXPECT_EQ(sites(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(api("/delTarget?sitename=B").result_int(), 200);
  EXPECT_EQ(sites(), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace varnok
