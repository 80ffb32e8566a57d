// "/getInstalled" (the installed products with what runs from them) and "/replaceTarget"
// (a profile edited in place), over the in-memory OS and inventory.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cctype>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "port/fake/fake_system_inventory.h"
#include "store/json_codec.h"
#include "tests/web/web_fixture.h"

namespace varnok {
namespace {

using namespace webtest;
using namespace std::chrono_literals;
using port::YesNoAnswer;
namespace json = boost::json;

const oneTarget kFirst = profile("first", {program("f.exe", "C:\\F\\f.exe")});
const oneTarget kMine = profile("mine", {program("m.exe", "C:\\Mine\\m.exe -tray")},
                                {svc("MineSvc", true)}, {svc("MineCore", false)});
const oneTarget kLast = profile("last", {}, {svc("LastSvc", true)});

class EditTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    port::resetFakeSystemInventory();
    setProfiles(std::vector<oneTarget>{kFirst, kMine, kLast});
    store.saveTargetData();
  }
  void TearDown() override {
    WebTest::TearDown();
    port::resetFakeSystemInventory();
  }
  std::string fileBytes() { return readBytes(dir_ / kTargetFileName).value_or("<none>"); }

  httpReply replace(const std::string& siteName, const std::string& target,
                    const std::string& before = "") {
    std::string q =
        "/replaceTarget?siteName=" + urlEncode(siteName) + "&target=" + urlEncode(target);
    if (!before.empty()) q += "&before=" + urlEncode(before);
    return api(q);
  }
};

TEST_F(EditTest, ARefusedReplacementChangesNothingAndSaysWhy) {
  startServer();
  scriptAnswer(YesNoAnswer::yes);  // a box would allow: the refusals come before it
  oneTarget renamedToFirst = kMine;
  renamedToFirst.SiteName = "first";
  oneTarget blank = kMine;
  blank.SiteName = " \t";
  oneTarget otherBefore = kMine;
  otherBefore.Process->push_back(program("x.exe", "C:\\X\\x.exe"));
  struct refusal {
    const char* what;
    std::string siteName, target, before, reply;
  };
  const std::vector<refusal> cases = {
      {"no site name: no profile has the empty name", "", encodeJson(kMine), "",
       R"({"Error":"unknown"})"},
      {"a name no profile has", "nobody", encodeJson(kMine), "", R"({"Error":"unknown"})"},
      {"a name that differs in letter case only", "Mine", encodeJson(kMine), "",
       R"({"Error":"unknown"})"},
      {"a target that is not JSON", "mine", "{\"SiteName\":", "", R"({"Error":"invalid"})"},
      {"a target with a wrongly typed value", "mine",
       R"({"SiteName":"mine","Service":[{"Name":"S","AcceptStop":"yes"}]})", "",
       R"({"Error":"invalid"})"},
      {"no target at all", "mine", "", "", R"({"Error":"invalid"})"},
      {"a blank new name", "mine", encodeJson(blank), "", R"({"Error":"unnamed"})"},
      {"a new name that is not UTF-8 (CP949 bytes)", "mine", "{\"SiteName\":\"\xb1\xb9\xb9\xce\"}",
       "", R"({"Error":"invalid"})"},
      {"a rename to another profile's name", "mine", encodeJson(renamedToFirst), "",
       R"({"Error":"exists"})"},
      {"the profile is no longer what the editor loaded", "mine", encodeJson(kMine),
       encodeJson(otherBefore), R"({"Error":"changed"})"},
      {"an editor's copy that does not read", "mine", encodeJson(kMine), "[1]",
       R"({"Error":"invalid"})"},
  };
  const std::string fileBefore = fileBytes();
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    httpReply r = replace(c.siteName, c.target, c.before);
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(r.body(), c.reply);
    EXPECT_EQ(stored(), (std::vector<oneTarget>{kFirst, kMine, kLast}));
    EXPECT_EQ(fileBytes(), fileBefore);
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(EditTest, WhatAnEditAddsIsStoredInPlaceOnlyWhenTheUserSaysYes) {
  startServer();
  oneTarget edited = kMine;
  edited.SiteName = "mine renamed";
  edited.Service->clear();  // a removal
  edited.Process->push_back(program("new.exe", "C:\\New\\new.exe /bg"));
  const std::string fileBefore = fileBytes();

  scriptAnswer(YesNoAnswer::no);
  EXPECT_EQ(replace("mine", encodeJson(edited), encodeJson(kMine)).body(),
            R"({"Error":"declined"})");
  EXPECT_EQ(stored(), (std::vector<oneTarget>{kFirst, kMine, kLast}));
  EXPECT_EQ(fileBytes(), fileBefore);
  std::vector<port::FakeYesNo> asked = boxes();
  ASSERT_EQ(asked.size(), 1u);
  // The box names the profile as it would be and only what it would gain.
  EXPECT_NE(asked[0].text.find("사이트: mine renamed"), std::string::npos) << asked[0].text;
  EXPECT_NE(asked[0].text.find("new.exe  실행: C:\\New\\new.exe /bg"), std::string::npos);
  EXPECT_EQ(asked[0].text.find("m.exe"), std::string::npos) << asked[0].text;

  scriptAnswer(YesNoAnswer::yes);
  EXPECT_EQ(replace("mine", encodeJson(edited), encodeJson(kMine)).body(), "");
  EXPECT_EQ(stored(), (std::vector<oneTarget>{kFirst, edited, kLast}));  // its place kept
  targetData file;
  ASSERT_FALSE(decodeJson(fileBytes(), file));
  EXPECT_EQ(file.Targets, (std::vector<oneTarget>{kFirst, edited, kLast}));
}

TEST_F(EditTest, ARenameOrARemovalAddsNothingAndNeedsNoBox) {
  startServer();
  scriptAnswer(YesNoAnswer::no);  // a box would refuse
  oneTarget edited = kMine;
  edited.SiteName = "mine2";
  edited.NsService->clear();
  EXPECT_EQ(replace("mine", encodeJson(edited)).body(), "");
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(stored(), (std::vector<oneTarget>{kFirst, edited, kLast}));
  // Keeping the name is no rename to an existing one; only the first profile of a shared
  // name is replaced.
  {
    OptList<oneTarget> more = stored();
    more->push_back(kFirst);
    setProfiles(*more);
  }
  oneTarget first = kFirst;
  first.Process->clear();
  EXPECT_EQ(replace("first", encodeJson(first)).body(), "");
  EXPECT_EQ(stored(), (std::vector<oneTarget>{first, edited, kLast, kFirst}));
}

TEST_F(EditTest, AProfileThatChangedWhileTheBoxWasOpenIsNotOverwritten) {
  startServer();
  scriptAnswer(std::nullopt);
  oneTarget edited = kMine;
  edited.Process->push_back(program("new.exe", "C:\\New\\new.exe"));
  auto save = std::async(std::launch::async, [&] { return replace("mine", encodeJson(edited)); });
  ASSERT_TRUE(port::waitFakeYesNoAsked(1, 10s));
  // Another tab removes an entry meanwhile.
  oneTarget other = kMine;
  other.Service->clear();
  EXPECT_EQ(replace("mine", encodeJson(other)).body(), "");
  const std::string fileBefore = fileBytes();
  ASSERT_TRUE(port::answerFakeYesNo(YesNoAnswer::yes, 10s));
  EXPECT_EQ(save.get().body(), R"({"Error":"changed"})");
  EXPECT_EQ(fileBytes(), fileBefore);
  EXPECT_EQ(stored(), (std::vector<oneTarget>{kFirst, other, kLast}));
}

// ---- the installed list

const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST_F(EditTest, GetInstalledListsProductsWithTheirRecordsThenWhatBelongsToNone) {
  {
    recursiveLock l(port::fakeOs().mu);
    auto& views = port::fakeOs().registryViews;
    views[port::RegView::Wow64][kUninstallKey];
    views[port::RegView::Wow32][kUninstallKey].subkeys = {"{K}", "{MS}"};
    views[port::RegView::Wow32][kUninstallKey + "\\{K}"].values = {
        {"DisplayName", {port::kRegSz, "키보드보안 <K>"}},
        {"Publisher", {port::kRegSz, "Keysoft"}},
        {"UninstallString", {port::kRegSz, "C:\\Program Files\\Key\\unins.exe /S"}}};
    views[port::RegView::Wow32][kUninstallKey + "\\{MS}"].values = {
        {"DisplayName", {port::kRegSz, "Microsoft Teams"}},
        {"Publisher", {port::kRegSz, "Microsoft Corporation"}},
        {"InstallLocation", {port::kRegSz, "C:\\Teams"}}};
    port::fakeOs().processRows = {{30, 1, "kagent.exe", "C:\\Program Files\\Key\\kagent.exe", 0},
                                  {31, 1, "loose.exe", "D:\\loose.exe", 0},
                                  {32, 1, "teams.exe", "C:\\Teams\\teams.exe", 0}};
  }
  {
    mutexLock l(port::fakeSystemInventory().mu);
    port::ProcessRecord agent{30, "kagent.exe", std::nullopt, "C:\\Program Files\\Key\\kagent.exe",
                              "", "kagent.exe"};
    port::ProcessRecord loose{31, "loose.exe", "D:\\loose.exe -x", "D:\\loose.exe", "", ""};
    port::ProcessRecord teams{32, "teams.exe", "C:\\Teams\\teams.exe", "C:\\Teams\\teams.exe",
                              "", ""};
    port::fakeSystemInventory().processes = {agent, loose, teams};
    port::ServiceRecord keySvc{
        0,         false,    "KeySvc",     "Key service", "\"C:\\Program Files\\Key\\k.exe\" -s",
        "Stopped", "Manual", "키보드 보호"};
    port::fakeSystemInventory().services = {keySvc};
  }
  startServer();
  httpReply r = api("/getInstalled");
  ASSERT_EQ(r.result_int(), 200);
  json::value v = json::parse(r.body());
  const json::object& top = v.as_object();
  std::vector<std::string> keys;
  for (const auto& kv : top) keys.emplace_back(kv.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Products", "Process", "Service", "NoCommandLine", "Error"}));
  const json::array& products = top.at("Products").as_array();
  ASSERT_EQ(products.size(), 1u);  // Microsoft's is left out, with its program
  const json::object& key = products[0].as_object();
  keys.clear();
  for (const auto& kv : key) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"DisplayName", "Publisher", "InstallLocation",
                                            "FolderFrom", "Process", "Service"}));
  EXPECT_EQ(key.at("DisplayName").as_string(), "키보드보안 <K>");
  EXPECT_EQ(key.at("InstallLocation").as_string(), "C:\\Program Files\\Key");
  EXPECT_EQ(key.at("FolderFrom").as_string(), "UninstallString");
  // The records read back as the inventory's, as a capture stores them.
  ASSERT_EQ(key.at("Process").as_array().size(), 1u);
  Win32_Process agent;
  ASSERT_FALSE(decodeJson(json::serialize(key.at("Process").as_array()[0]), agent));
  EXPECT_EQ(agent, (Win32_Process{30, "kagent.exe", "\"C:\\Program Files\\Key\\kagent.exe\"", "",
                                  "kagent.exe"}));
  ASSERT_EQ(key.at("Service").as_array().size(), 1u);
  Win32_Service keySvc;
  ASSERT_FALSE(decodeJson(json::serialize(key.at("Service").as_array()[0]), keySvc));
  EXPECT_EQ(keySvc, (Win32_Service{0, false, "KeySvc", "Key service",
                                   "C:\\Program Files\\Key\\k.exe -s", "Stopped", "키보드 보호"}));
  const json::array& none = top.at("Process").as_array();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].at("Name").as_string(), "loose.exe");
  EXPECT_EQ(none[0].at("CommandLine").as_string(), "D:\\loose.exe -x");
  EXPECT_TRUE(top.at("Service").as_array().empty());
  // One element, the number 30: json::array({30}) is, by the rules of overloading, an array
  // of 30 nulls (clang builds it so).
  const json::array noCommandLine{30};
  EXPECT_EQ(top.at("NoCommandLine").as_array(), noCommandLine);
  EXPECT_EQ(top.at("Error").as_string(), "");
  // Names reach the page escaped as every reply writes them.
  EXPECT_NE(r.body().find("\\u003cK\\u003e"), std::string::npos);
}

TEST_F(EditTest, GetInstalledStillListsWhatRunsWhenTheUninstallListCannotBeRead) {
  {
    recursiveLock l(port::fakeOs().mu);
    auto& views = port::fakeOs().registryViews;
    views[port::RegView::Wow64][kUninstallKey].openErr = "access denied";
    views[port::RegView::Wow32][kUninstallKey].enumErr = "more data";
    port::fakeOs().processRows = {{31, 1, "loose.exe", "D:\\loose.exe", 0}};
  }
  {
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().processes = {
        {port::ProcessRecord{31, "loose.exe", std::nullopt, "D:\\loose.exe", "", "L"}}};
    port::fakeSystemInventory().services.emplace();
  }
  startServer();
  httpReply r = api("/getInstalled");
  ASSERT_EQ(r.result_int(), 200);
  // Without a command line of its own the process gets its file's, quoted, and counts as one
  // whose command line is not known.
  Win32_Process loose{31, "loose.exe", "\"D:\\loose.exe\"", "", "L"};
  EXPECT_EQ(r.body(), R"({"Products":[],"Process":[)" + encodeJson(loose) +
                          R"(],"Service":[],"NoCommandLine":[31],"Error":"uninstallList"})");
}

}  // namespace
}  // namespace varnok
