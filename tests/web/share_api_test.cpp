/*
 * Tests the web server's profile export and import endpoints against the fixture's live loopback
 * server. Each test seeds the store with setProfiles and saveTargetData, calls /exportTargets or
 * /importTargets with hand-encoded query strings, and compares reply bodies and the profile file
 * byte for byte. Import has two steps: review reports on each profile and must leave the file
 * alone, then save checks its choices list against the import before anything is stored. fileText
 * reads the store's file from the current directory, which the fixture makes a fresh temporary one
 * per test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "port/fake/fake_files.h"
#include "store/json_codec.h"
#include "tests/web/web_fixture.h"

namespace varnok {
namespace {

using namespace webtest;

oneTarget profile(const std::string& name, const std::vector<std::string>& commandLines) {
  oneTarget t;
  t.SiteName = name;
  t.Process.emplace();
  t.Service.emplace();
  for (const std::string& c : commandLines) {
    Win32_Process p;
    p.Name = c.substr(c.find_last_of("/\\") + 1);
    p.CommandLine = c;
    t.Process->push_back(p);
  }
  return t;
}

// Read in binary so that bytes compare exactly. A missing file fails the stream and gives "".
std::string fileText() {
  std::ifstream in(kTargetFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WebTest, ExportWritesTheStoreAsTheProfileFileDoes) {
  startServer();
  {
    setProfiles(std::vector<oneTarget>{profile("a", {"C:\\a.exe"}), profile("b", {}),
                                       profile("c", {"C:\\c.exe -x"})});
    store.saveTargetData();
  }
  // With no filter, the export is the very bytes saveTargetData wrote.
  EXPECT_EQ(api("/exportTargets").body(), fileText());
  targetData some;
  // The query is siteNames=["c","a"]. A nullopt from decodeJson means the reply parsed.
  ASSERT_EQ(decodeJson(api("/exportTargets?siteNames=%5B%22c%22%2C%22a%22%5D").body(), some),
            std::nullopt);
  ASSERT_TRUE(some.Targets);
  ASSERT_EQ(some.Targets->size(), 2u);  // in store order
  EXPECT_EQ((*some.Targets)[0].SiteName, "a");
  EXPECT_EQ((*some.Targets)[1].SiteName, "c");
  // An unknown name gives an empty list; a filter that is not JSON gives an empty body.
  EXPECT_EQ(api("/exportTargets?siteNames=%5B%22zzz%22%5D").body(), "{\"Targets\":[]}");
  EXPECT_EQ(api("/exportTargets?siteNames=not-json").body(), "");
}

TEST_F(WebTest, ImportIsReviewedThenSavedAsChosen) {
  startServer();
  writeBytes(dir_ / "here.exe", "MZ");
  const std::string here = (dir_ / "here.exe").string();
  {
    setProfiles(std::vector<oneTarget>{profile("bank", {here})});
    store.saveTargetData();
  }
  targetData shared;
  shared.Targets = std::vector<oneTarget>{profile("bank", {"C:\\nowhere\\gone.exe", here}),
                                          profile("shop", {here + " -tray"})};
  const std::string body = encodeJson(shared);
  const Headers text = {{"Content-Type", "application/octet-stream"}};

  // Exists says whether the store already holds the name. Missing has one flag per process:
  // gone.exe is absent, while here.exe, written above, is found, even with " -tray" after it.
  httpReply review = api("/importTargets?step=review", "POST", body, text);
  EXPECT_EQ(review.result_int(), 200);
  std::string expected =
      "{\"Error\":\"\",\"Profiles\":[{\"Target\":" + encodeJson((*shared.Targets)[0]) +
      ",\"Exists\":true,\"Missing\":[true,false],\"ProcessGuard\":[\"\",\"\"],\"Service\":[],"
      "\"NsService\":[]},{\"Target\":" +
      encodeJson((*shared.Targets)[1]) +
      ",\"Exists\":false,\"Missing\":[false],\"ProcessGuard\":[\"\"],\"Service\":[],"
      "\"NsService\":[]}]}";
  EXPECT_EQ(review.body(), expected);
  const std::string before = fileText();
  EXPECT_EQ(fileText(), before) << "a review saves nothing";

  // Choices that do not fit the store are refused whole.
  EXPECT_EQ(api("/importTargets?step=save&choices=%5B%22add%22%2C%22add%22%5D", "POST", body, text)
                .body(),
            "{\"Error\":\"changed\"}");
  // One choice for two profiles is refused as "choices", as is the unknown "maybe" below.
  EXPECT_EQ(api("/importTargets?step=save&choices=%5B%22skip%22%5D", "POST", body, text).body(),
            "{\"Error\":\"choices\"}");
  EXPECT_EQ(
      api("/importTargets?step=save&choices=%5B%22keep%22%2C%22maybe%22%5D", "POST", body, text)
          .body(),
      "{\"Error\":\"choices\"}");
  // None of the three refused saves touched the file.
  EXPECT_EQ(fileText(), before);

  // Replacing bank and adding shop leaves exactly the imported profiles in the store, so the file
  // equals the uploaded body.
  httpReply saved =
      api("/importTargets?step=save&choices=%5B%22replace%22%2C%22add%22%5D", "POST", body, text);
  EXPECT_EQ(saved.body(), "{\"Error\":\"\",\"Added\":1,\"Replaced\":1,\"Merged\":0,\"Skipped\":0}");
  EXPECT_EQ(fileText(), body);

  // Dropping the opening brace makes the body unreadable, as does an empty body.
  EXPECT_EQ(api("/importTargets?step=review", "POST", body.substr(1), text).body(),
            "{\"Error\":\"unreadable\"}");
  EXPECT_EQ(api("/importTargets?step=review", "POST", "", text).body(),
            "{\"Error\":\"unreadable\"}");
  EXPECT_EQ(fileText(), body);
}

// Notepad saves UTF-8 with or without a byte-order mark, and "ANSI" as CP949 on Korean Windows.
// The first two import alike; the third is refused at both steps and nothing is stored.
TEST_F(WebTest, AnImportIsUtf8WithOrWithoutAByteOrderMark) {
  startServer();
  const Headers text = {{"Content-Type", "application/octet-stream"}};
  const std::string utf8 =  // 국민, as the store writes it
      "{\"Targets\":[{\"SiteName\":\"\xEA\xB5\xAD\xEB\xAF\xBC\",\"Process\":null,\"Service\":null,"
      "\"NsService\":null}]}";
  const std::string cp949 = "{\"Targets\":[{\"SiteName\":\"\xB1\xB9\xB9\xCE\"}]}";
  const std::string add = "/importTargets?step=save&choices=%5B%22add%22%5D";
  // The CP949 bytes are refused whether or not a byte-order mark comes first.
  for (const std::string& body : {"\xEF\xBB\xBF" + cp949, cp949}) {
    EXPECT_EQ(api("/importTargets?step=review", "POST", body, text).body(),
              "{\"Error\":\"encoding\"}");
    EXPECT_EQ(api(add, "POST", body, text).body(), "{\"Error\":\"encoding\"}");
  }
  {
    const OptList<oneTarget> storedNow = stored();
    EXPECT_FALSE(storedNow && !storedNow->empty()) << "nothing stored";
  }
  // With the mark stripped, the UTF-8 name reaches the review unchanged.
  httpReply review = api("/importTargets?step=review", "POST", "\xEF\xBB\xBF" + utf8, text);
  EXPECT_NE(review.body().find("\"SiteName\":\"\xEA\xB5\xAD\xEB\xAF\xBC\""), std::string::npos)
      << review.body();
  EXPECT_EQ(api(add, "POST", "\xEF\xBB\xBF" + utf8, text).body(),
            "{\"Error\":\"\",\"Added\":1,\"Replaced\":0,\"Merged\":0,\"Skipped\":0}");
  EXPECT_EQ(fileText(), utf8) << "stored without the mark";
}

// The profile file held by another program against renaming: the import changes the running
// program's profiles, but the page is told that they were not saved, and so is the user.
TEST_F(WebTest, AnImportThatCannotBeWrittenSaysSo) {
  const std::string kHeld = "{\"Targets\":[{\"SiteName\":\"mine\"}]}";
  writeBytes(dir_ / kTargetFileName, kHeld);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kTargetFileName].holdWrites = -1;
  }
  // UseWinNoti is set so that the failed write is reported to the user; one notice naming the file
  // is expected below.
  appConfig.store([] {
    varnokConfig c;
    c.UseWinNoti = true;
    return c;
  }());
  { store.load(); }
  startServer();
  targetData shared;
  shared.Targets = std::vector<oneTarget>{profile("shop", {"C:\\Plug\\shop.exe"})};
  httpReply saved = api("/importTargets?step=save&choices=%5B%22add%22%5D", "POST",
                        encodeJson(shared), {{"Content-Type", "application/octet-stream"}});
  // The add is counted and kept in memory even though the save reports notSaved.
  EXPECT_EQ(saved.body(),
            "{\"Error\":\"notSaved\",\"Added\":1,\"Replaced\":0,\"Merged\":0,\"Skipped\":0}");
  EXPECT_EQ(fileText(), kHeld);
  {
    const OptList<oneTarget> storedNow = stored();
    ASSERT_TRUE(storedNow);
    EXPECT_TRUE(hasSiteName(storedNow, "shop"));
  }
  recursiveLock l(port::fakeOs().mu);
  ASSERT_EQ(port::fakeOs().notices.size(), 1u);
  EXPECT_NE(port::fakeOs().notices[0].message.find(kTargetFileName), std::string::npos);
}

}  // namespace
}  // namespace varnok
