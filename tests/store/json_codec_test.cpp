/*
 * Tests the store's JSON codec in both directions. On writing, it checks how appendJsonString
 * escapes text and the exact bytes encodeJson gives for each record, including key order and null
 * versus [] for absent versus empty lists. On reading, it checks decodeJson's rules: keys match
 * regardless of case, escapes and Unicode folding, and the last occurrence of a key wins. A
 * wrongly typed value leaves its field as it was but makes the read report an error, and
 * ill-formed text leaves the record untouched. decodeJson returns an Error that is nullopt on
 * success, so EXPECT_TRUE on its result means the read failed.
 */
#include "store/json_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/boot_hold_view.h"
#include "store/config.h"
#include "tests/store/records_util.h"

namespace varnok {
namespace {

using testing::proc;
using testing::site;

// Wraps appendJsonString, which appends to a buffer, so a case can compare the whole literal,
// surrounding quotes included, with one expected string.
std::string jsonLiteral(std::string_view s) {
  std::string out;
  appendJsonString(out, s);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Writing

struct EscapeCase {
  const char* what;
  std::string input;
  std::string expected;  // the whole JSON string literal
};

// Googletest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failing case is shown by its label rather than as raw struct bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.what;
}

class StringEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscapes, WritesExpectedLiteral) {
  EXPECT_EQ(jsonLiteral(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Json, StringEscapes,
    ::testing::Values(
        EscapeCase{"empty", "", R"("")"},
        EscapeCase{"plain ASCII", "abc XYZ 0-9 ~'/", R"("abc XYZ 0-9 ~'/")"},
        EscapeCase{"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        EscapeCase{"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        EscapeCase{"other control characters", std::string("\x00\x01\x1f", 3) + "\x0b",
                   R"("\u0000\u0001\u001f\u000b")"},
        EscapeCase{"DEL stays raw", "\x7f", "\"\x7f\""},
        EscapeCase{"HTML characters", "<a href=x&y>", R"("\u003ca href=x\u0026y\u003e")"},
        EscapeCase{"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        EscapeCase{"Korean stays raw", "키보드 보안", "\"키보드 보안\""},
        EscapeCase{"boundaries of valid UTF-8 stay raw",
                   "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                   "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                   "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\""},
        EscapeCase{"neighbours of U+2028 stay raw", "\xE2\x80\xA7\xE2\x80\xAA",
                   "\"\xE2\x80\xA7\xE2\x80\xAA\""},
        EscapeCase{"lone continuation byte", "a\x80z", R"("a\ufffdz")"},
        EscapeCase{"bytes never used", "\xC0\xC1\xF5\xFF", R"("\ufffd\ufffd\ufffd\ufffd")"},
        EscapeCase{"overlong two-byte form", "\xC0\xAF", R"("\ufffd\ufffd")"},
        EscapeCase{"overlong three-byte form", "\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
        EscapeCase{"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        EscapeCase{"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        EscapeCase{"truncated sequence is one replacement", "\xE2\x82z", R"("\ufffdz")"},
        EscapeCase{"truncated four-byte sequence before valid text", "\xF0\x9F\x98\xED\x95\x9C",
                   "\"\\ufffd\xED\x95\x9C\""},
        EscapeCase{"truncated at the end", "ok\xEC\x95", R"("ok\ufffd")"}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so every other character of the
      // label becomes '_'; for example "DEL stays raw" turns into "DEL_stays_raw".
      for (char c : std::string(info.param.what)) name += isalnum(c) ? c : '_';
      return name;
    });

// A process whose command line carries quotes and backslashes and whose description carries
// non-ASCII text and '&'. This puts the escaping rules inside a nested record.
Win32_Process sampleProcess() {
  return {1234, "keyguard.exe", "\"C:\\Program Files\\KeyGuard\\keyguard.exe\" /s", "",
          "공인인증 & 보안"};
}

// A ProcessId of 4294967295 checks that the largest unsigned 32-bit value is written in full
// rather than wrapping to a negative number.
Win32_Service sampleService() {
  return {4294967295u,           true,      "KeyGuardSvc", "Key Guard",
          "C:\\Windows\\kg.exe", "Running", "키보드 보안"};
}

TEST(JsonWrite, ProfileExactBytes) {
  oneTarget t{"국민은행 <KB>", {{sampleProcess()}}, {{sampleService()}}, std::nullopt};
  EXPECT_EQ(
      encodeJson(t),
      R"({"SiteName":"국민은행 \u003cKB\u003e","Process":[{"ProcessId":1234,)"
      R"("Name":"keyguard.exe","CommandLine":"\"C:\\Program Files\\KeyGuard\\keyguard.exe\" /s",)"
      R"("Status":"","Description":"공인인증 \u0026 보안"}],"Service":[{"ProcessId":4294967295,)"
      R"("AcceptStop":true,"Name":"KeyGuardSvc","Caption":"Key Guard",)"
      R"("PathName":"C:\\Windows\\kg.exe","State":"Running","Description":"키보드 보안"}],)"
      R"("NsService":null})");
}

// Every member is written in declaration order even when it is zero or empty. An OptList is
// written as null when absent and [] when present but empty, as the oneTarget case shows with
// Service null beside Process and NsService [].
TEST(JsonWrite, EveryRecordInFieldOrderWithAbsentAndEmptyLists) {
  struct Case {
    std::string got, expected;
  };
  varnokConfig cfg;
  // Three flags are set so the settings case shows true and false values side by side in the fixed
  // key order.
  cfg.DetectWeb = cfg.UseWinNoti = cfg.ProbeWhale = true;
  // The count case writes the lowest int as -2147483647 - 1 because the literal 2147483648 does
  // not fit an int. The writer must still print both bounds exactly.
  const Case cases[] = {
      {encodeJson(Win32_Process{}),
       R"({"ProcessId":0,"Name":"","CommandLine":"","Status":"","Description":""})"},
      {encodeJson(Win32_Service{}),
       R"({"ProcessId":0,"AcceptStop":false,"Name":"","Caption":"","PathName":"","State":"",)"
       R"("Description":""})"},
      {encodeJson(oneTarget{"a", std::vector<Win32_Process>{}, std::nullopt,
                            std::vector<Win32_Service>{}}),
       R"({"SiteName":"a","Process":[],"Service":null,"NsService":[]})"},
      {encodeJson(targetData{}), R"({"Targets":null})"},
      {encodeJson(targetData{std::vector<oneTarget>{}}), R"({"Targets":[]})"},
      {encodeJson(targetData{{{site("x"), site("y")}}}),
       R"({"Targets":[{"SiteName":"x","Process":null,"Service":null,"NsService":null},)"
       R"({"SiteName":"y","Process":null,"Service":null,"NsService":null}]})"},
      {encodeJson(oneTargetCnt{"", -2147483647 - 1, 0, 2147483647}),
       R"({"SiteName":"","Process":-2147483648,"Service":0,"NsService":2147483647})"},
      {encodeJson(targetList{std::nullopt, std::vector<oneTargetCnt>{}}),
       R"({"Targets":null,"Count":[]})"},
      {encodeJson(targetList{{{site("s")}}, {{oneTargetCnt{"", 1, 2, 3}}}}),
       R"({"Targets":[{"SiteName":"s","Process":null,"Service":null,"NsService":null}],)"
       R"("Count":[{"SiteName":"","Process":1,"Service":2,"NsService":3}]})"},
      {encodeJson(varnokProcess{}), R"({"Process":null,"Service":null})"},
      {encodeJson(varnokProcess{{{proc(7, "a.exe")}}, std::vector<Win32_Service>{}}),
       R"({"Process":[{"ProcessId":7,"Name":"a.exe","CommandLine":"","Status":"",)"
       R"("Description":""}],"Service":[]})"},
      {encodeJson(cfg),
       R"({"DetectWeb":true,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,)"
       R"("BootRun":false,"UseWinNoti":true,"ProbeIE":false,"ProbeChrome":false,)"
       R"("ProbeFirefox":false,"ProbeOldEdge":false,"ProbeWhale":true,"BootHold":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Keys and member pointers pair by index. Setting one flag at a time catches two flags sharing a
// key or a key bound to the wrong member.
TEST(JsonWrite, EachSettingHasItsOwnKey) {
  const char* keys[] = {"DetectWeb",    "BootOpenWeb",  "RunAllStop", "RemoveNSSvc",
                        "BootRun",      "UseWinNoti",   "ProbeIE",    "ProbeChrome",
                        "ProbeFirefox", "ProbeOldEdge", "ProbeWhale", "BootHold"};
  bool varnokConfig::*flags[] = {
      &varnokConfig::DetectWeb,    &varnokConfig::BootOpenWeb, &varnokConfig::RunAllStop,
      &varnokConfig::RemoveNSSvc,  &varnokConfig::BootRun,     &varnokConfig::UseWinNoti,
      &varnokConfig::ProbeIE,      &varnokConfig::ProbeChrome, &varnokConfig::ProbeFirefox,
      &varnokConfig::ProbeOldEdge, &varnokConfig::ProbeWhale,  &varnokConfig::BootHold};
  for (size_t i = 0; i < std::size(flags); ++i) {
    varnokConfig c;
    c.*flags[i] = true;
    std::string json = encodeJson(c);
    // Inserting the opening quote before the name builds, for example, "\"BootRun\":true".
    const std::string key = std::string(keys[i]).insert(0, 1, '"') + "\":true";
    EXPECT_NE(json.find(key), std::string::npos) << json;
    // The first and last "true" being at the same position means exactly one true appears, so no
    // other flag leaked into the output.
    EXPECT_EQ(json.find("true"), json.rfind("true")) << json;
    varnokConfig back;
    // Decoding into a fresh default record must give back an equal record, proving the reader maps
    // the key to the same member.
    EXPECT_EQ(decodeJson(json, back), std::nullopt);
    EXPECT_EQ(back, c) << keys[i];
  }
}

// The held-back record as the page is shown it: the file's state first, Damaged and Path only
// while it does not read, every list written (empty as []), texts escaped as everywhere.
TEST(JsonWrite, BootHoldViewLeavesOutWhatIsAbsent) {
  // The lists are reached through ->, and the default view already writes each of them as []
  // rather than null. Damaged and Path do not appear in the default view's text at all.
  bootHoldView held;
  held.Services->push_back({"PlugSvc", "delayed-auto", {"bank", "gov"}});
  held.Services->push_back({"Lone<Svc>", "auto", {}});
  held.RunEntries->push_back(
      {"S-1-5-21-1", "64", "Software\\Run", "Tray", "\"C:\\P\\t.exe\" /s", {"은행"}});
  held.Failures->push_back({"run", "Tray", "hold", "Access is denied."});
  // Damaged is set to false explicitly, and the expected text still carries "Damaged":false. The
  // damaged view is a copy that differs only in that flag.
  bootHoldView unread;
  unread.Unread = true;
  unread.Damaged = false;
  unread.Path = "C:\\Apps\\varnok-held.json";
  bootHoldView damaged = unread;
  damaged.Damaged = true;
  struct Case {
    const char* what;
    bootHoldView view;
    std::string json;
  };
  // The key order is Unread, then Damaged and Path when written, then Services, RunEntries and
  // Failures.
  const Case cases[] = {
      {"nothing held", bootHoldView{},
       R"({"Unread":false,"Services":[],"RunEntries":[],"Failures":[]})"},
      {"held back", held,
       R"({"Unread":false,"Services":[{"Name":"PlugSvc","Original":"delayed-auto",)"
       R"("Sites":["bank","gov"]},{"Name":"Lone\u003cSvc\u003e","Original":"auto","Sites":[]}],)"
       R"("RunEntries":[{"Root":"S-1-5-21-1","View":"64","Key":"Software\\Run","Name":"Tray",)"
       R"("Data":"\"C:\\P\\t.exe\" /s","Sites":["은행"]}],)"
       R"("Failures":[{"Kind":"run","Name":"Tray","Action":"hold","Error":"Access is denied."}]})"},
      {"held by another program", unread,
       R"({"Unread":true,"Damaged":false,"Path":"C:\\Apps\\varnok-held.json","Services":[],)"
       R"("RunEntries":[],"Failures":[]})"},
      {"damaged", damaged,
       R"({"Unread":true,"Damaged":true,"Path":"C:\\Apps\\varnok-held.json","Services":[],)"
       R"("RunEntries":[],"Failures":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeJson(c.view), c.json) << c.what;
}

// Two targets hold every list form at once: present with a default record, present and empty, and
// absent. The decoded value must equal the original, so null and [] come back as different states.
TEST(JsonWrite, RoundTripKeepsEveryFieldAndListForm) {
  targetData d{{{
      oneTarget{"국민은행",
                {{sampleProcess(), Win32_Process{}}},
                {{sampleService()}},
                std::vector<Win32_Service>{}},
      oneTarget{"", std::nullopt, std::vector<Win32_Service>{}, std::nullopt},
  }}};
  targetData back;
  EXPECT_EQ(decodeJson(encodeJson(d), back), std::nullopt);
  EXPECT_EQ(back, d);
}

TEST(JsonWrite, InvalidUtf8ReadBackAsReplacementCharacter) {
  oneTarget t = site("bad\xFFname");
  oneTarget back;
  EXPECT_EQ(decodeJson(encodeJson(t), back), std::nullopt);
  EXPECT_EQ(back.SiteName, "bad\xEF\xBF\xBDname");
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(JsonRead, KeysIgnoreLetterCaseAndUnknownKeysAreSkipped) {
  // Keys come in mixed case, and the unknown "Extra" holds a nested "Process" key that must not be
  // taken. The last key unescapes to a name other than SiteName and is skipped. Service, never
  // mentioned, stays absent.
  oneTarget t;
  EXPECT_EQ(decodeJson(R"({"sitename":"bank","PROCESS":[{"processid":5,"nAmE":"a.exe",)"
                       R"("commandLINE":"a.exe /x"}],"nsservice":[{"acceptstop":true}],)"
                       R"("Extra":{"deep":[1,{"Process":[]},"x"]},"Sit\u0065Name2":1})",
                       t),
            std::nullopt);
  EXPECT_EQ(t.SiteName, "bank");
  ASSERT_TRUE(t.Process && t.Process->size() == 1);
  EXPECT_EQ((*t.Process)[0], proc(5, "a.exe", "a.exe /x"));
  EXPECT_FALSE(t.Service);
  ASSERT_TRUE(t.NsService && t.NsService->size() == 1);
  EXPECT_TRUE((*t.NsService)[0].AcceptStop);
}

TEST(JsonRead, EscapedAndFoldedKeys) {
  // Key escapes are decoded and letters are case-folded before keys are matched, so both spellings
  // reach their members.
  Win32_Process p;
  // \u0049 is "I"; U+017F (long s) folds to s.
  EXPECT_EQ(decodeJson("{\"Process\\u0049d\":3,\"De\xC5\xBF"
                       "cription\":\"d\"}",
                       p),
            std::nullopt);
  EXPECT_EQ(p.ProcessId, 3u);
  EXPECT_EQ(p.Description, "d");
}

// Keys differing only in case count as the same key, so each text repeats a key. A later null
// resets a list to absent, and a later [] empties it.
TEST(JsonRead, LaterKeyWins) {
  struct Case {
    const char* text;
    oneTarget expected;
    bool fails;
  };
  const Case cases[] = {
      {R"({"SiteName":"","siteName":"bank"})", site("bank"), false},
      {R"({"siteName":"a","SITENAME":"b","SiteName":"c"})", site("c"), false},
      {R"({"Process":[{"Name":"a"}],"process":[]})", site("", std::vector<Win32_Process>{}), false},
      {R"({"Process":[{"Name":"a"}],"Process":null})", site(""), false},
      {R"({"Process":[{"Name":"a"}],"Process":[{"Name":"b"}]})", site("", {{proc(0, "b")}}), false},
      // A wrongly typed earlier occurrence still fails the read.
      {R"({"SiteName":1,"SiteName":"x"})", site("x"), true},
      // A wrongly typed later occurrence keeps the earlier value.
      {R"({"SiteName":"x","sitename":1})", site("x"), true},
  };
  for (const Case& c : cases) {
    oneTarget t;
    Error err = decodeJson(c.text, t);
    // Both the error and the record are checked, because a read that reports an error may still
    // have taken other fields.
    EXPECT_EQ(err.has_value(), c.fails) << c.text;
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

// Values of the wrong type leave the field as it was; the rest of the text is still taken.
TEST(JsonRead, ScalarTypeRules) {
  struct Case {
    const char* text;
    Win32_Process expected;
    bool fails;
  };
  const Win32_Process before = proc(9, "old", "cmd");
  // ProcessId's range ends at 4294967295. Only plain non-negative integer text is taken, so -0,
  // 1.0, 1e3 and 1E2 fail even though their values are whole. When one member is rejected, a later
  // valid member such as Name is still read. A null leaves the field as it was without an error,
  // for numbers and texts alike.
  const Case cases[] = {
      {R"({"ProcessId":0})", proc(0, "old", "cmd"), false},
      {R"({"ProcessId":4294967295})", proc(4294967295u, "old", "cmd"), false},
      {R"({"ProcessId":4294967296,"Name":"n"})", proc(9, "n", "cmd"), true},
      {R"({"ProcessId":18446744073709551615})", before, true},
      {R"({"ProcessId":1e400})", before, true},
      {R"({"ProcessId":-1,"Name":"n"})", proc(9, "n", "cmd"), true},
      {R"({"ProcessId":-0})", before, true},
      {R"({"ProcessId":1.0})", before, true},
      {R"({"ProcessId":1e3})", before, true},
      {R"({"ProcessId":1E2})", before, true},
      {R"({"ProcessId":"12","Name":"n"})", proc(9, "n", "cmd"), true},
      {R"({"ProcessId":true})", before, true},
      {R"({"ProcessId":[1]})", before, true},
      {R"({"ProcessId":{"a":1}})", before, true},
      {R"({"ProcessId":null,"Name":null})", before, false},
      {R"({"Name":5,"CommandLine":"new"})", proc(9, "old", "new"), true},
      {R"({"Name":false})", before, true},
      {R"({"Name":["x"]})", before, true},
      {R"({"Name":{}})", before, true},
      {R"({"Name":"","CommandLine":""})", proc(9, "", ""), false},
  };
  for (const Case& c : cases) {
    // Each case starts from the same non-default record, so an untouched or wrongly given field
    // shows its earlier value.
    Win32_Process p = before;
    Error err = decodeJson(c.text, p);
    EXPECT_EQ(err.has_value(), c.fails) << c.text;
    EXPECT_EQ(p, c.expected) << c.text;
  }
}

TEST(JsonRead, SignedCountsAndFlags) {
  struct Case {
    const char* text;
    oneTargetCnt expected;
    bool fails;
  };
  // Counts are signed 32-bit: both bounds are taken, and -0 reads as 0 here, unlike ProcessId. In
  // the second case 2147483648 fails, yet the following "Service":1 is still stored.
  const Case cases[] = {
      {R"({"Process":-2147483648,"Service":2147483647,"NsService":-0})",
       {"", -2147483647 - 1, 2147483647, 0},
       false},
      {R"({"Process":2147483648,"Service":1})", {"", 0, 1, 0}, true},
      {R"({"Process":-2147483649})", {}, true},
      {R"({"Process":1.5})", {}, true},
      {R"({"Process":"1"})", {}, true},
  };
  for (const Case& c : cases) {
    oneTargetCnt n;
    Error err = decodeJson(c.text, n);
    EXPECT_EQ(err.has_value(), c.fails) << c.text;
    EXPECT_EQ(n, c.expected) << c.text;
  }

  // AcceptStop takes only a JSON boolean. The string "true" and the number 1 each fail and leave
  // it false while Name is still read. The last read reuses s to show a real true does land.
  Win32_Service s;
  EXPECT_TRUE(decodeJson(R"({"AcceptStop":"true","Name":"svc"})", s));
  EXPECT_FALSE(s.AcceptStop);
  EXPECT_EQ(s.Name, "svc");
  EXPECT_TRUE(decodeJson(R"({"AcceptStop":1})", s));
  EXPECT_FALSE(s.AcceptStop);
  EXPECT_EQ(decodeJson(R"({"AcceptStop":true})", s), std::nullopt);
  EXPECT_TRUE(s.AcceptStop);
}

TEST(JsonRead, ListRules) {
  struct Case {
    const char* text;
    OptList<Win32_Process> expected;
    bool fails;
  };
  // Each case starts from a target whose Process list holds one record, so a rejected value
  // visibly keeps that list.
  const OptList<Win32_Process> before{{proc(1, "keep")}};
  // A null element becomes a default record without an error, unlike the wrongly typed elements
  // below. In the last element of that case, the bad ProcessId fails the read, but the element's
  // Name is kept.
  const Case cases[] = {
      {R"({"Process":[]})", std::vector<Win32_Process>{}, false},
      {R"({"Process":null})", std::nullopt, false},
      {R"({"Process":[null,{"Name":"b"}]})", {{Win32_Process{}, proc(0, "b")}}, false},
      // Wrongly typed elements stay as empty records.
      {R"({"Process":[5,"x",true,[1],{"Name":"b","ProcessId":"z"}]})",
       {{Win32_Process{}, Win32_Process{}, Win32_Process{}, Win32_Process{}, proc(0, "b")}},
       true},
      // A list field given something other than an array keeps its list.
      {R"({"Process":{"Name":"x"}})", before, true},
      {R"({"Process":"x"})", before, true},
      {R"({"Process":0})", before, true},
  };
  for (const Case& c : cases) {
    oneTarget t = site("s", before);
    Error err = decodeJson(c.text, t);
    EXPECT_EQ(err.has_value(), c.fails) << c.text;
    EXPECT_EQ(t.Process, c.expected) << c.text;
    // SiteName is checked every time to show that trouble inside Process leaves the other fields
    // alone.
    EXPECT_EQ(t.SiteName, "s") << c.text;
  }
}

// A top-level array, string, number or boolean is an error and changes nothing. A top-level null,
// even with spaces around it, is accepted and also changes nothing.
TEST(JsonRead, TopLevelValueOfAnotherKind) {
  const oneTarget before = site("keep", std::vector<Win32_Process>{});
  for (const char* text : {"[]", R"(["SiteName"])", R"("x")", "5", "-1", "2.5", "true"}) {
    oneTarget t = before;
    EXPECT_TRUE(decodeJson(text, t)) << text;
    EXPECT_EQ(t, before) << text;
  }
  oneTarget t = before;
  EXPECT_EQ(decodeJson(" null ", t), std::nullopt);
  EXPECT_EQ(t, before);
}

TEST(JsonRead, IllFormedTextTakesNothing) {
  // Every text must fail and leave the record as it was, even when a complete object comes before
  // the fault, as with trailing text, a second value or a comma. The last text is built with a
  // length so its trailing NUL is part of it: 16 characters of object plus the NUL make 17.
  const std::string texts[] = {
      "",
      " \n",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB\xBF{\"SiteName\":\"x\"}",
      "{",
      R"({"SiteName":"x")",
      R"({"SiteName":"x",)",
      R"({"SiteName":"x"} x)",
      R"({"SiteName":"x"}{})",
      R"({"SiteName":"x"},)",
      R"({"SiteName":"x",})",
      R"({"Process":[{},]})",
      R"({'SiteName':'x'})",
      R"({SiteName:"x"})",
      "{\"SiteName\":\"a\tb\"}",
      R"({"SiteName":"x"} // comment)",
      R"({"SiteName":"\x"})",
      R"({"SiteName":"\u12"})",
      R"({"ProcessId":01})",
      R"({"ProcessId":NaN})",
      R"({"SiteName":"x","Process":[{"Name":"y"}]]})",
      std::string("{\"SiteName\":\"x\"}\0", 17),
  };
  const oneTarget before = site("keep");
  for (const std::string& text : texts) {
    oneTarget t = before;
    EXPECT_TRUE(decodeJson(text, t)) << text;
    EXPECT_EQ(t, before) << text;
  }
}

// Space, tab, carriage return and line feed are allowed before and after the value and around
// every token.
TEST(JsonRead, WhiteSpaceAroundTheValueIsFine) {
  oneTarget t;
  EXPECT_EQ(decodeJson(" \t\r\n{ \"SiteName\" : \"x\" , \"Process\" : [ ] }\r\n\t ", t),
            std::nullopt);
  EXPECT_EQ(t, site("x", std::vector<Win32_Process>{}));
}

// The usual escapes decode, including \/. An escaped surrogate pair joins into one four-byte UTF-8
// character. The reader keeps raw invalid bytes as they are, whereas the writer replaces them.
TEST(JsonRead, StringContents) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {R"("a\"\\\/\b\f\n\r\tz")", "a\"\\/\b\f\n\r\tz"},
      {R"("\u003c\u00e9\uD55C\ud83d\ude00")", "<\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80"},
      // Bytes that are not UTF-8 are accepted as they are.
      {"\"a\xFF\xC0\x80z\"", "a\xFF\xC0\x80z"},
      // Unpaired surrogates read as U+FFFD; an escaped backslash is not an escape.
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\udc00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\\ud800 \ud800")", "\\ud800 \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    Win32_Process p;
    // Each text is spliced in as the value of Name, so only the string rules are under test.
    EXPECT_EQ(decodeJson(R"({"Name":)" + c.text + "}", p), std::nullopt) << c.text;
    EXPECT_EQ(p.Name, c.expected) << c.text;
  }
}

// Long strings and keys with escapes reach the reader in several pieces.
TEST(JsonRead, LongEscapedStringsAndKeys) {
  // Each of the 5000 pieces is the 3-byte Korean character, a newline and a quote, so value grows
  // to 25000 bytes. Its escaped form grows to 35000 bytes, since the newline and quote each take
  // two characters.
  std::string value, escaped;
  for (int i = 0; i < 5000; ++i) {
    value += "키\n\"";
    escaped += "키\\n\\\"";
  }
  std::string longKey(9000, 'k');
  longKey += "\\n";
  Win32_Process p;
  // The 9000-character key with an escape at its end matches no member and is skipped. The same
  // long escaped value under Description must then arrive whole, followed by Name.
  EXPECT_EQ(decodeJson("{\"" + longKey + "\":\"" + escaped + "\",\"Description\":\"" + escaped +
                           "\",\"Name\":\"n\"}",
                       p),
            std::nullopt);
  EXPECT_EQ(p.Description, value);
  EXPECT_EQ(p.Name, "n");
}

TEST(JsonRead, DeepValuesUnderUnknownKeysAreSkipped) {
  // The unknown key holds 500 nested arrays, and the reader must skip them all and still take
  // SiteName after them.
  std::string deep = std::string(500, '[') + std::string(500, ']');
  oneTarget t;
  EXPECT_EQ(decodeJson(R"({"x":)" + deep + R"(,"SiteName":"s"})", t), std::nullopt);
  EXPECT_EQ(t.SiteName, "s");
}

// Settings keys fold case like record keys, and an unknown key is ignored without an error.
TEST(JsonRead, Settings) {
  varnokConfig all;
  all.DetectWeb = all.UseWinNoti = true;
  varnokConfig c;
  EXPECT_EQ(decodeJson(R"({"detectweb":true,"USEWINNOTI":true,"Other":false})", c), std::nullopt);
  EXPECT_EQ(c, all);
  varnokConfig d;
  d.ProbeIE = true;
  // d starts with ProbeIE true, and the string "no" leaves it true while the valid DetectWeb is
  // still taken. The 1 for BootRun leaves that flag false, and the null for RunAllStop leaves that
  // flag false.
  EXPECT_TRUE(decodeJson(R"({"ProbeIE":"no","DetectWeb":true,"BootRun":1,"RunAllStop":null})", d));
  EXPECT_TRUE(d.ProbeIE);
  EXPECT_TRUE(d.DetectWeb);
  EXPECT_FALSE(d.BootRun);
  EXPECT_FALSE(d.RunAllStop);
}

}  // namespace
}  // namespace varnok
