/*
 * Exercises profileStore against the profile file varnok.json in the fixture's temporary working
 * directory: loading it as start-up does, the in-memory list that held() reads, and the exact
 * bytes each add or removal writes back. The cases pin down when a list loads absent, present and
 * empty, or partly read; that rejected input changes nothing; how names are selected and matched
 * against window titles; that changes wait for the store's lock; and that the bytes of a file not
 * fully read are saved to a numbered backup before its first rewrite, never over an earlier
 * backup.
 */
#include "store/target_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/json_codec.h"
#include "tests/store/records_util.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;
using testing::proc;
using testing::readBytes;
using testing::site;
using testing::writeBytes;

// A relative name, so it resolves inside the fixture's temporary directory.
constexpr const char* kFile = "varnok.json";

// The JSON of one profile with one process; site and process are pasted in unescaped, so they must
// hold no quote or backslash.
std::string profile(const std::string& site, const std::string& process = "p.exe") {
  return R"({"SiteName":")" + site + R"(","Process":[{"ProcessId":1,"Name":")" + process +
         R"(","CommandLine":"C:\\p.exe"}],"Service":[],"NsService":[]})";
}

class TargetStoreTest : public testing::StoreTest {
 protected:
  // Gives an empty vector both for an absent and for an empty list; tests that must tell these
  // apart check held() itself.
  std::vector<std::string> siteNames() {
    std::vector<std::string> names;
    if (held()) {
      for (const oneTarget& t : *held()) names.push_back(t.SiteName);
    }
    return names;
  }

  // Loads the profile file into the store as start-up does.
  void start() { profiles.load(); }

  // What start-up reads from the file as it is now.
  OptList<oneTarget> loadTargetData() {
    // Reloads from the file on each call, so one test can try several file contents in turn.
    profiles.load();
    return held();
  }
};

TEST_F(TargetStoreTest, NoFileGivesAbsentListAndRemovalWritesNull) {
  start();
  EXPECT_FALSE(held());
  // Removing a name that is not there still rewrites the file, and an absent list is written as
  // null; with no earlier file there is nothing to back up.
  profiles.removeTarget("x");
  EXPECT_EQ(readBytes(kFile), R"({"Targets":null})");
  EXPECT_FALSE(fs::exists("varnok.json.bak"));
}

TEST_F(TargetStoreTest, EmptyArrayStaysPresentAndIsWrittenBack) {
  // Spaces in the file are not kept: the rewrite is compact.
  writeBytes(kFile, R"({ "Targets" : [ ] })");
  start();
  ASSERT_TRUE(held());
  EXPECT_TRUE(held()->empty());
  profiles.removeTarget("x");
  EXPECT_EQ(readBytes(kFile), R"({"Targets":[]})");
}

TEST_F(TargetStoreTest, LowerCaseKeysAreReadAndRewrittenInFieldCase) {
  // Keys match in any letter case and unknown keys are dropped; fields missing from the file are
  // written with their defaults, and missing lists as null.
  writeBytes(kFile,
             R"({"targets":[{"sitename":"bank","process":[{"name":"a.exe","extra":1}]}],"x":2})");
  start();
  ASSERT_EQ(siteNames(), std::vector<std::string>{"bank"});
  ASSERT_TRUE((*held())[0].Process);
  EXPECT_EQ((*held())[0].Process->at(0).Name, "a.exe");
  profiles.removeTarget("none");
  EXPECT_EQ(
      readBytes(kFile),
      R"({"Targets":[{"SiteName":"bank","Process":[{"ProcessId":0,"Name":"a.exe",)"
      R"("CommandLine":"","Status":"","Description":""}],"Service":null,"NsService":null}]})");
}

TEST_F(TargetStoreTest, UnreadableFilesStartAbsent) {
  // A byte-order mark, an unfinished object, an empty file, a top-level array and a Targets of the
  // wrong type all load as an absent list.
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF") + R"({"Targets":[]})",
                                   std::string(R"({"Targets":[{"SiteName":"a"})"), std::string(),
                                   std::string("[]"), std::string(R"({"Targets":5})")}) {
    writeBytes(kFile, bytes);
    EXPECT_FALSE(loadTargetData()) << bytes;
  }
  // A null list and a bare null also load absent; the backup tests show a bare null still counts
  // as readable.
  writeBytes(kFile, R"({"Targets":null})");
  EXPECT_FALSE(loadTargetData());
  writeBytes(kFile, "null");
  EXPECT_FALSE(loadTargetData());
}

TEST_F(TargetStoreTest, ByteOrderMarkFileIsOverwrittenByNextAdd) {
  const std::string original = "\xEF\xBB\xBF" + std::string(R"({"Targets":[{"SiteName":"old"}]})");
  writeBytes(kFile, original);
  start();
  EXPECT_FALSE(held());
  // The first add starts from the absent list, so the old profile is gone from the file and its
  // bytes survive only in the backup.
  profiles.addTarget(profile("new"));
  EXPECT_EQ(readBytes(kFile), encodeJson(heldData()));
  EXPECT_EQ(siteNames(), std::vector<std::string>{"new"});
  EXPECT_EQ(readBytes("varnok.json.bak"), original);
}

TEST_F(TargetStoreTest, WronglyTypedValueLeavesOnlyThatFieldEmpty) {
  // A ProcessId given as a string is not taken, leaving that field 0 while the rest of the entry
  // loads; the ProcessId of a service entry is kept.
  writeBytes(kFile, R"({"Targets":[{"SiteName":"a","Process":[{"ProcessId":"12","Name":"a.exe"}]},)"
                    R"({"SiteName":"b","Service":[{"ProcessId":3,"Name":"svc"}]}]})");
  start();
  ASSERT_EQ(siteNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*held())[0].Process->at(0), proc(0, "a.exe"));
  EXPECT_EQ((*held())[1].Service->at(0).ProcessId, 3u);
}

TEST_F(TargetStoreTest, RejectedAddChangesNeitherStoreNorFile) {
  const std::string original = R"({"Targets":[{"SiteName":"keep"}]})";
  // Each text is refused as a whole: unfinished, not JSON, empty, a wrongly typed value, and an
  // array; unlike loading, an add does not just drop the bad field.
  for (const std::string& text :
       {std::string(R"({"SiteName":"x")"), std::string("not json"), std::string(),
        std::string(R"({"SiteName":"x","Service":[{"Name":"s","AcceptStop":"true"}]})"),
        std::string(R"(["SiteName"])")}) {
    // The file is rewritten and reloaded each round, so every text starts from the same store.
    writeBytes(kFile, original);
    start();
    profiles.addTarget(text);
    EXPECT_EQ(siteNames(), std::vector<std::string>{"keep"}) << text;
    EXPECT_EQ(readBytes(kFile), original) << text;
  }
}

TEST_F(TargetStoreTest, AddUsesLaterKeyAndKeepsListForms) {
  start();
  // Keys match in any case and the later of SiteName and siteName wins; an empty Process stays
  // present, while a null or missing list stays absent.
  profiles.addTarget(R"({"SiteName":"","siteName":"bank","Process":[],"NsService":null})");
  ASSERT_EQ(siteNames(), std::vector<std::string>{"bank"});
  const oneTarget& t = (*held())[0];
  EXPECT_EQ(t.Process, std::vector<Win32_Process>{});
  EXPECT_FALSE(t.Service);
  EXPECT_FALSE(t.NsService);
  EXPECT_EQ(readBytes(kFile),
            R"({"Targets":[{"SiteName":"bank","Process":[],"Service":null,"NsService":null}]})");
}

TEST_F(TargetStoreTest, DuplicateNamesAddRemoveAndSelect) {
  start();
  // Adds append even when the name is already held.
  profiles.addTarget(profile("bank", "first.exe"));
  profiles.addTarget(profile("bank", "second.exe"));
  profiles.addTarget(profile("other"));
  ASSERT_EQ(siteNames(), (std::vector<std::string>{"bank", "bank", "other"}));

  // Selection returns every profile of a chosen name, in store order.
  OptList<oneTarget> both = profiles.makeSelectedTargetData({"bank"});
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].Process->at(0).Name, "first.exe");
  EXPECT_EQ((*both)[1].Process->at(0).Name, "second.exe");

  // Removal takes out only the first profile of that name.
  profiles.removeTarget("bank");
  ASSERT_EQ(siteNames(), (std::vector<std::string>{"bank", "other"}));
  EXPECT_EQ((*held())[0].Process->at(0).Name, "second.exe");
  targetData onDisk;
  // The file decodes back to exactly what the store holds.
  ASSERT_EQ(decodeJson(*readBytes(kFile), onDisk), std::nullopt);
  EXPECT_EQ(onDisk, heldData());
}

TEST_F(TargetStoreTest, RemovalComparesExactlyAndAlwaysRewrites) {
  start();
  profiles.addTarget(profile("Bank"));
  profiles.addTarget(profile("bank"));
  const targetData before = heldData();
  // Each name differs from a held one only by case, by length, by a trailing space or by being
  // empty: none removes anything, yet each rewrites the file from the store, overwriting what was
  // written to it in between.
  for (const char* name : {"BANK", "ban", "bank ", ""}) {
    writeBytes(kFile, "changed elsewhere");
    profiles.removeTarget(name);
    EXPECT_EQ(heldData(), before) << name;
    EXPECT_EQ(readBytes(kFile), encodeJson(before)) << name;
  }
  // Only the exact, lower-case name is removed.
  profiles.removeTarget("bank");
  EXPECT_EQ(siteNames(), std::vector<std::string>{"Bank"});
}

TEST_F(TargetStoreTest, RemovingTheOnlyProfileWritesEmptyArray) {
  start();
  profiles.addTarget(profile("bank"));
  profiles.removeTarget("bank");
  // The list stays present though empty, and is written as [].
  ASSERT_TRUE(held());
  EXPECT_EQ(readBytes(kFile), R"({"Targets":[]})");
}

TEST_F(TargetStoreTest, Selection) {
  // setProfiles puts a list into the store directly, without reading the file.
  profiles.setProfiles({{site("A"), site("B"), site("C")}});
  struct Case {
    std::vector<std::string> names;
    std::optional<std::vector<std::string>> expected;
  };
  // Results follow store order and hold each profile once; unknown and differently cased names are
  // ignored, and a selection that finds nothing, or names nothing, gives an absent list.
  const Case cases[] = {
      {{"A", "A", "Z"}, {{"A"}}},
      {{"C", "A"}, {{"A", "C"}}},
      {{"Z", "a", ""}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    OptList<oneTarget> got = profiles.makeSelectedTargetData(c.names);
    std::optional<std::vector<std::string>> names;
    if (got) {
      names.emplace();
      for (const oneTarget& t : *got) names->push_back(t.SiteName);
    }
    EXPECT_EQ(names, c.expected);
  }
  profiles.setProfiles(std::nullopt);
  EXPECT_FALSE(profiles.makeSelectedTargetData({"A"}));
}

TEST_F(TargetStoreTest, FindMatchSite) {
  struct Case {
    std::vector<std::string> sites;
    std::string title;
    std::pair<std::string, int> expected;
  };
  // findMatchSite returns the first profile in store order whose name occurs in the title, with
  // its index, and ("", -1) when none does; so a shorter name earlier in the list wins over a
  // longer one later. Blank names are passed over but still take an index, as bank at 1 shows;
  // other names count exactly as typed, spaces and case included.
  const Case cases[] = {
      {{"bank", "bankplus"}, "bankplus - Chrome", {"bank", 0}},
      {{"bankplus", "bank"}, "my bankplus - Chrome", {"bankplus", 0}},
      {{"shop", "bank"}, "KB bank - Edge", {"bank", 1}},
      // A profile without a name matches nothing and hides nothing after it.
      {{"", "bank"}, "bank", {"bank", 1}},
      {{" ", "bank"}, "my bank", {"bank", 1}},
      {{"\xE3\x80\x80"},
       "KB\xE3\x80\x80"
       "bank",
       {"", -1}},                           // the ideographic space
      {{" KB "}, "KB - Chrome", {"", -1}},  // a name with blanks around it is as typed
      {{" KB "}, "a KB - Chrome", {" KB ", 0}},
      {{"bank"}, "Bank - Chrome", {"", -1}},
      {{"국민은행"}, "KB국민은행 - Whale", {"국민은행", 0}},
      {{}, "bank", {"", -1}},
  };
  for (const Case& c : cases) {
    std::vector<oneTarget> sites;
    for (const std::string& s : c.sites) sites.push_back(site(s));
    profiles.setProfiles(sites);
    EXPECT_EQ(profiles.findMatchSite(c.title), c.expected) << c.title;
  }
  // An absent list matches nothing.
  profiles.setProfiles(std::nullopt);
  EXPECT_EQ(profiles.findMatchSite("bank"), (std::pair<std::string, int>{"", -1}));
}

TEST_F(TargetStoreTest, AddAndRemoveWaitForTheLock) {
  start();
  // withProfiles holds the store's lock while its function runs: a change waits for it.
  std::thread adder;
  // The 50 ms sleep gives the thread time to try its add; a list still absent and no file yet show
  // it has not run.
  profiles.withProfiles([&](const OptList<oneTarget>& now) {
    adder = std::thread([this] { profiles.addTarget(profile("bank")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(now);
    EXPECT_FALSE(fs::exists(kFile));
  });
  // Joining after the callback returns lets the add that waited finish.
  adder.join();
  EXPECT_EQ(siteNames(), std::vector<std::string>{"bank"});
  std::thread remover;
  // The same for a removal: inside the callback the one profile is still held.
  profiles.withProfiles([&](const OptList<oneTarget>& now) {
    remover = std::thread([this] { profiles.removeTarget("bank"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->size(), 1u);
  });
  remover.join();
  EXPECT_EQ(siteNames(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// The bytes of a file that could not be read are saved beside it before it is rewritten.

TEST_F(TargetStoreTest, BackupWrittenOnceBeforeFirstRewrite) {
  // The negative ProcessId does not stop the profile from loading, yet the file counts as not
  // fully read, so its bytes are backed up.
  const std::string original = R"({"Targets":[{"SiteName":"a","Process":[{"ProcessId":-5}]}]})";
  writeBytes(kFile, original);
  start();
  EXPECT_EQ(siteNames(), std::vector<std::string>{"a"});
  EXPECT_FALSE(fs::exists("varnok.json.bak"));  // nothing written until the first rewrite
  profiles.addTarget(profile("b"));
  EXPECT_EQ(readBytes("varnok.json.bak"), original);
  EXPECT_EQ(readBytes(kFile), encodeJson(heldData()));
  // Later rewrites neither replace the backup nor add a numbered one.
  profiles.removeTarget("a");
  profiles.removeTarget("b");
  EXPECT_EQ(readBytes("varnok.json.bak"), original);
  EXPECT_FALSE(fs::exists("varnok.json.bak.1"));
}

TEST_F(TargetStoreTest, BackupNeverOverwritesEarlierOnes) {
  // With .bak and .bak.1 already taken, the next backup goes to .bak.2.
  writeBytes("varnok.json.bak", "first");
  writeBytes("varnok.json.bak.1", "second");
  writeBytes(kFile, "garbage");
  start();
  profiles.removeTarget("x");
  EXPECT_EQ(readBytes("varnok.json.bak"), "first");
  EXPECT_EQ(readBytes("varnok.json.bak.1"), "second");
  EXPECT_EQ(readBytes("varnok.json.bak.2"), "garbage");
  // Garbage loads absent, so the removal writes a null list.
  EXPECT_EQ(readBytes(kFile), R"({"Targets":null})");
}

TEST_F(TargetStoreTest, NoBackupForReadableMissingOrEmptyFiles) {
  for (const std::optional<std::string>& bytes :
       {std::optional<std::string>(R"({"Targets":[{"SiteName":"a"}]})"),
        std::optional<std::string>("null"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    // The previous round's file is removed first, so the missing case really has no file.
    fs::remove(kFile);
    if (bytes) writeBytes(kFile, *bytes);
    start();
    profiles.addTarget(profile("b"));
    // A readable file, a bare null, an empty file and a missing one get no backup; the empty file
    // loads absent and still gets none.
    EXPECT_FALSE(fs::exists("varnok.json.bak")) << bytes.value_or("(missing)");
  }
}

TEST_F(TargetStoreTest, FailedBackupKeepsTheFileUntilALaterSave) {
  writeBytes(kFile, "garbage");
  start();
  // A directory where replacing writes its temporary file: the backup cannot be written.
  fs::create_directory("varnok.json.bak.tmp");
  // With the backup not written, the add changes the store but the file keeps its old bytes.
  profiles.addTarget(profile("a"));
  EXPECT_EQ(siteNames(), std::vector<std::string>{"a"});
  EXPECT_EQ(readBytes(kFile), "garbage");
  fs::remove("varnok.json.bak.tmp");
  // Once the directory is gone, the next add writes the backup and then the file from the store,
  // which now holds both profiles.
  profiles.addTarget(profile("b"));
  EXPECT_EQ(readBytes("varnok.json.bak"), "garbage");
  EXPECT_EQ(readBytes(kFile), encodeJson(heldData()));
}

}  // namespace
}  // namespace varnok
