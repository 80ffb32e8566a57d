// The rule for a profile or settings file whose content start-up could not take: its bytes
// are made safe beside it before it is ever replaced, or it is not replaced at all.
#include "store/file_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "port/fake/fake_files.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::writeBytes;

// Valid for both files: the profile file takes Targets, the settings file DetectWeb.
const std::string kOriginal = R"({"Targets":[{"SiteName":"old"}],"DetectWeb":true})";

// One of the two files, with start-up's load and one write through the program's own path.
struct GuardedFile {
  std::string name;
  std::function<void()> load;
  std::function<void()> write;         // one change that rewrites the file
  std::function<std::string()> wrote;  // what that write puts in the file
  bool backsUpUnparsable;              // an ill-formed text is kept beside the file
};

const std::string kSettingsText = R"({"UseWinNoti":true,"ProbeIE":true})";

GuardedFile profileFile() {
  return {kTargetFileName,
          [] {
            targetStore.Targets = loadTargetData();
            storeConfig(varnokConfig{.UseWinNoti = true});
          },
          [] { addTarget(R"({"SiteName":"new","Process":[],"Service":[],"NsService":[]})"); },
          [] { return encodeJson(targetStore); }, true};
}

GuardedFile settingsFile() {
  return {kConfigFileName, [] { storeConfig(loadConfig()); },
          [] {
            varnokConfig record;
            ASSERT_FALSE(decodeJson(kSettingsText, record));
            replaceConfig(record, kSettingsText);
          },
          [] { return kSettingsText; }, false};
}

class FileGuardTest : public testing::StoreTest {
 protected:
  port::FakeFileFault& fault(const std::string& name) { return port::fakeFiles().faults[name]; }
};

TEST_F(FileGuardTest, FileRuleForBothFiles) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // the file at start; none: missing
    int failReads;                     // reads that fail, start-up's included; -1: all
    bool moveFails;
    bool bakTaken;  // "NAME.bak" exists already (with other bytes)
    // After the first write:
    bool written;   // the file holds the new content (else its earlier bytes)
    bool backedUp;  // the earlier bytes are at the first free backup name
    bool notice;    // the user is told that the file was not written
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0, false, false, true, false, false},
      {"readable", kOriginal, 0, false, false, true, false, false},
      {"empty", "", 0, false, false, true, false, false},
      {"unparsable", "{not json", 0, false, false, true, true, false},
      {"unreadable at start, readable again", kOriginal, 1, false, false, true, true, false},
      {"unreadable, moved aside", kOriginal, -1, false, false, true, true, false},
      {"unreadable, moved to the next free name", kOriginal, -1, false, true, true, true, false},
      {"unreadable and not movable", kOriginal, -1, true, false, false, false, true},
  };
  for (const GuardedFile& file : {profileFile(), settingsFile()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(file.name + ": " + c.what);
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
      port::resetFakeOs();
      targetStore = {};
      pendingTargetBackup.reset();
      const std::string bak = file.name + ".bak";
      const std::string backup = c.bakTaken ? bak + ".1" : bak;
      if (c.bakTaken) writeBytes(bak, "earlier");
      if (c.bytes) writeBytes(file.name, *c.bytes);
      fault(file.name).failReads = c.failReads;
      fault(file.name).moveFails = c.moveFails;

      file.load();
      file.write();
      const bool backedUp = c.backedUp && (c.bytes != "{not json" || file.backsUpUnparsable);
      EXPECT_EQ(readBytes(file.name), c.written ? file.wrote() : c.bytes);
      EXPECT_EQ(readBytes(backup), backedUp ? c.bytes : std::nullopt);
      if (c.bakTaken) {
        EXPECT_EQ(readBytes(bak), "earlier");
      }
      ASSERT_EQ(port::fakeOs().notices.size(), c.notice ? 1u : 0u);
      if (c.notice) {
        EXPECT_EQ(port::fakeOs().notices[0].title, "저장 안내");
        EXPECT_NE(port::fakeOs().notices[0].message.find(file.name), std::string::npos);
      }

      // Once the other program lets go, the next write saves the earlier bytes first.
      port::fakeFiles().faults.clear();
      file.write();
      EXPECT_EQ(readBytes(file.name), file.wrote());
      EXPECT_EQ(readBytes(backup), backedUp || !c.written ? c.bytes : std::nullopt);
      EXPECT_FALSE(fs::exists(backup + ".1"));
    }
  }
}

TEST_F(FileGuardTest, ChangesStayInMemoryWhileTheFileIsHeld) {
  writeBytes(kTargetFileName, kOriginal);
  writeBytes(kConfigFileName, kOriginal);
  for (const char* name : {kTargetFileName, kConfigFileName}) {
    fault(name).failReads = -1;
    fault(name).moveFails = true;
  }
  profileFile().load();
  settingsFile().load();
  EXPECT_FALSE(targetStore.Targets);
  profileFile().write();
  settingsFile().write();
  ASSERT_TRUE(targetStore.Targets);
  EXPECT_EQ(targetStore.Targets->size(), 1u);
  EXPECT_TRUE(appConfig.ProbeIE);
  EXPECT_FALSE(appConfig.DetectWeb);
  EXPECT_EQ(readBytes(kTargetFileName), kOriginal);
  EXPECT_EQ(readBytes(kConfigFileName), kOriginal);
  // Each write tried the file again and wrote nothing over it.
  for (const std::string& call : port::fakeFiles().calls)
    EXPECT_NE(call.rfind("replace", 0), 0u) << call;
}

TEST_F(FileGuardTest, NoticesFollowTheSetting) {
  writeBytes(kTargetFileName, kOriginal);
  fault(kTargetFileName).failReads = -1;
  fault(kTargetFileName).moveFails = true;
  targetStore.Targets = loadTargetData();
  storeConfig({});
  profileFile().write();
  EXPECT_TRUE(port::fakeOs().notices.empty());
  ASSERT_EQ(port::fakeOs().printed.size(), 1u);
  EXPECT_EQ(port::fakeOs().printed[0].rfind("varnok.json not written: ", 0), 0u);
}

TEST_F(FileGuardTest, FileGoneMeanwhileLeavesNothingToKeep) {
  writeBytes(kConfigFileName, kOriginal);
  fault(kConfigFileName).failReads = -1;
  storeConfig(loadConfig());
  EXPECT_EQ(snapshotConfig(), defaultConfig());
  fs::remove(kConfigFileName);
  settingsFile().write();
  EXPECT_EQ(readBytes(kConfigFileName), kSettingsText);
  EXPECT_FALSE(fs::exists("config.json.bak"));
}

}  // namespace
}  // namespace varnok
