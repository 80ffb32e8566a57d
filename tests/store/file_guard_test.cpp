// The rule for a profile or settings file whose content start-up could not take: its bytes
// are made safe beside it before it is ever replaced, or it is not replaced at all.
#include "store/file_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "control/autostart.h"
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
  std::function<void()> load;          // start-up's load, with notices on
  std::function<saveOutcome()> write;  // one change that rewrites the file
  std::function<std::string()> wrote;  // what that write puts in the file
  bool backsUpUnparsable;              // an ill-formed text is kept beside the file
};

const std::string kSettingsText = R"({"UseWinNoti":true,"ProbeIE":true})";

GuardedFile profileFile(profileStore& profiles) {
  return {
      kTargetFileName,
      [&profiles] {
        profiles.load();
        appConfig.store(varnokConfig{.UseWinNoti = true});
      },
      [&profiles] {
        return profiles.addTarget(R"({"SiteName":"new","Process":[],"Service":[],"NsService":[]})");
      },
      [&profiles] { return encodeJson(targetData{profiles.peek().targets}); }, true};
}

GuardedFile settingsFile() {
  return {kConfigFileName,
          [] {
            appConfig.loadAtStart();
            appConfig.UseWinNoti = true;
          },
          [] {
            varnokConfig record;
            EXPECT_FALSE(decodeJson(kSettingsText, record));
            return replaceConfig(appConfig, record, kSettingsText);
          },
          [] { return kSettingsText; }, false};
}

class FileGuardTest : public testing::StoreTest {
 protected:
  port::FakeFileFault& fault(const std::string& name) VARNOK_REQUIRES(port::fakeFiles().mu) {
    return port::fakeFiles().faults[name];
  }
};

TEST_F(FileGuardTest, FileRuleForBothFiles) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // the file at start; none: missing
    int failReads;                     // reads that fail, start-up's included; -1: all
    int holdWrites;                    // attempts to replace it that another program refuses
    bool bakTaken;                     // "NAME.bak" exists already (with other bytes)
    // After the first write:
    saveState state;
    bool backedUp;  // the earlier bytes are at the first free backup name
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0, 0, false, saveState::saved, false},
      {"readable", kOriginal, 0, 0, false, saveState::saved, false},
      {"empty", "", 0, 0, false, saveState::saved, false},
      {"unparsable", "{not json", 0, 0, false, saveState::saved, true},
      {"unparsable, next free backup name", "{not json", 0, 0, true, saveState::saved, true},
      // Read again before the write, loaded, then written: never moved to a backup.
      {"unreadable at start, readable again", kOriginal, 1, 0, false, saveState::saved, false},
      {"unreadable throughout", kOriginal, -1, 0, false, saveState::refused, false},
      {"unreadable, backup name taken", kOriginal, -1, 0, true, saveState::refused, false},
      {"held, let go within the retries", kOriginal, 0, 7, false, saveState::saved, false},
      {"held throughout the retries", kOriginal, 0, -1, false, saveState::kept, false},
      {"held throughout, unparsable", "{not json", 0, -1, false, saveState::kept, true},
  };
  for (const GuardedFile& file : {profileFile(profiles), settingsFile()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(file.name + ": " + c.what);
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
      port::resetFakeOs();
      profiles.setProfiles(std::nullopt);
      const std::string bak = file.name + ".bak";
      const std::string backup = c.bakTaken ? bak + ".1" : bak;
      if (c.bakTaken) writeBytes(bak, "earlier");
      if (c.bytes) writeBytes(file.name, *c.bytes);
      {
        recursiveLock held(port::fakeFiles().mu);
        fault(file.name).failReads = c.failReads;
        fault(file.name).holdWrites = c.holdWrites;
      }

      file.load();
      const saveOutcome first = file.write();
      EXPECT_EQ(first.state, c.state);
      EXPECT_EQ(first.err.has_value(), c.state != saveState::saved);
      const bool backedUp = c.backedUp && file.backsUpUnparsable;
      EXPECT_EQ(readBytes(file.name), c.state == saveState::saved ? file.wrote() : c.bytes);
      EXPECT_EQ(readBytes(backup), backedUp ? c.bytes : std::nullopt);
      if (c.bakTaken) {
        EXPECT_EQ(readBytes(bak), "earlier");
      }
      EXPECT_FALSE(fs::exists(file.name + ".tmp"));
      {
        recursiveLock held(port::fakeOs().mu);
        ASSERT_EQ(port::fakeOs().notices.size(), c.state == saveState::saved ? 0u : 1u);
      }
      if (c.state != saveState::saved) {
        recursiveLock held(port::fakeOs().mu);
        const port::Notice notice = port::fakeOs().notices[0];
        EXPECT_EQ(notice.title, "저장 안내");
        EXPECT_EQ(notice.message.rfind(file.name, 0), 0u);
        const bool toldNothingChanged = notice.message.find("아무것도 바꾸지") != std::string::npos;
        EXPECT_EQ(toldNothingChanged, c.state == saveState::refused) << notice.message;
      }
      if (c.state == saveState::refused) {
        // Nothing changed in memory either: the user's own content was never loaded.
        if (file.name == kTargetFileName) {
          EXPECT_FALSE(held());
        } else {
          EXPECT_TRUE(appConfig.ProbeChrome);
        }
      }

      // Once the other program lets go, the next write loads what was not loaded and saves.
      {
        recursiveLock held(port::fakeFiles().mu);
        port::fakeFiles().faults.clear();
      }
      EXPECT_EQ(file.write().state, saveState::saved);
      EXPECT_EQ(readBytes(file.name), file.wrote());
      EXPECT_EQ(readBytes(backup), backedUp ? c.bytes : std::nullopt);
      EXPECT_FALSE(fs::exists(backup + ".1"));
      if (file.name == kTargetFileName && c.bytes == kOriginal) {
        // The profiles of the file that start-up could not read are in it again.
        ASSERT_TRUE(held());
        EXPECT_EQ(held()->front().SiteName, "old");
      }
    }
  }
}

// Another program that holds the file against renaming: each attempt is tried again after
// the next pause of the schedule, at most 1.5 s in all; a failure that waiting does not mend
// (a full disk) is not tried again.
TEST_F(FileGuardTest, ReplacementTriesAgainWhileTheFileIsHeld) {
  struct Case {
    const char* what;
    int holdWrites;
    bool writeFails;
    int attempts;  // replacements tried
    bool saved;
  };
  constexpr int kAttempts = std::size(port::kReplaceRetryWaitsMs) + 1;
  const Case cases[] = {
      {"free", 0, false, 1, true},
      {"let go after one attempt", 1, false, 2, true},
      {"let go before the last attempt", kAttempts - 1, false, kAttempts, true},
      {"held through every attempt", kAttempts, false, kAttempts, false},
      {"held for good", -1, false, kAttempts, false},
      {"disk full", 0, true, 1, false},
  };
  int total = 0;
  for (int wait : port::kReplaceRetryWaitsMs) total += wait;
  EXPECT_GE(total, 1000);
  EXPECT_LE(total, 1500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port::resetFakeOs();
    writeBytes("f.json", "before");
    {
      recursiveLock held(port::fakeFiles().mu);
      fault("f.json").holdWrites = c.holdWrites;
      fault("f.json").writeFails = c.writeFails;
    }
    const Error err = port::replaceFile("f.json", "after");
    EXPECT_EQ(!err, c.saved);
    EXPECT_EQ(readBytes("f.json"), c.saved ? "after" : "before");
    std::vector<std::string> expected;
    for (int i = 0; i < c.attempts; ++i) {
      if (i) expected.push_back("wait " + std::to_string(port::kReplaceRetryWaitsMs[i - 1]));
      expected.push_back("replace f.json");
    }
    recursiveLock held(port::fakeFiles().mu);
    EXPECT_EQ(port::fakeFiles().calls, expected);
  }
}

TEST_F(FileGuardTest, FilesHeldSinceStartAreLoadedOnceReadable) {
  const std::string kSettings = R"({"DetectWeb":true,"ProbeChrome":false})";
  writeBytes(kTargetFileName, kOriginal);
  writeBytes(kConfigFileName, kSettings);
  {
    recursiveLock held(port::fakeFiles().mu);
    for (const char* name : {kTargetFileName, kConfigFileName}) fault(name).failReads = -1;
  }
  profileFile(profiles).load();
  settingsFile().load();
  EXPECT_FALSE(held());
  EXPECT_FALSE(profiles.catchUp());
  EXPECT_FALSE(appConfig.catchUp());
  EXPECT_FALSE(appConfig.DetectWeb);
  // Changes are refused meanwhile and nothing is written over the files.
  EXPECT_EQ(profiles.removeTarget("old").state, saveState::refused);
  EXPECT_EQ(settingsFile().write().state, saveState::refused);
  {
    recursiveLock held(port::fakeFiles().mu);
    for (const std::string& call : port::fakeFiles().calls)
      EXPECT_NE(call.rfind("replace", 0), 0u) << call;

    port::fakeFiles().faults.clear();
  }
  {
    EXPECT_TRUE(profiles.catchUp());
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->size(), 1u);
    EXPECT_EQ(held()->front().SiteName, "old");
    EXPECT_TRUE(profiles.catchUp());  // once loaded, never again
    EXPECT_FALSE(profiles.peek().guarded);
  }
  EXPECT_TRUE(appConfig.catchUp());
  EXPECT_TRUE(appConfig.DetectWeb);
  EXPECT_FALSE(appConfig.ProbeChrome);
  EXPECT_TRUE(appConfig.ProbeIE);  // what the file leaves out keeps its default
  EXPECT_EQ(readBytes(kTargetFileName), kOriginal);
  EXPECT_EQ(readBytes(kConfigFileName), kSettings);
  EXPECT_FALSE(fs::exists("varnok.json.bak"));
  EXPECT_FALSE(fs::exists("config.json.bak"));
}

TEST_F(FileGuardTest, NoticesFollowTheSetting) {
  writeBytes(kTargetFileName, kOriginal);
  {
    recursiveLock held(port::fakeFiles().mu);
    fault(kTargetFileName).failReads = -1;
    fault(kTargetFileName).moveFails = true;
  }
  profiles.load();
  appConfig.store({});
  profileFile(profiles).write();
  recursiveLock held(port::fakeOs().mu);
  EXPECT_TRUE(port::fakeOs().notices.empty());
  ASSERT_EQ(port::fakeOs().printed.size(), 1u);
  EXPECT_EQ(port::fakeOs().printed[0].rfind("varnok.json not written: ", 0), 0u);
}

TEST_F(FileGuardTest, FileGoneMeanwhileLeavesNothingToKeep) {
  writeBytes(kConfigFileName, kOriginal);
  {
    recursiveLock held(port::fakeFiles().mu);
    fault(kConfigFileName).failReads = -1;
  }
  appConfig.loadAtStart();
  EXPECT_EQ(appConfig.snapshot(), defaultConfig());
  fs::remove(kConfigFileName);
  settingsFile().write();
  EXPECT_EQ(readBytes(kConfigFileName), kSettingsText);
  EXPECT_FALSE(fs::exists("config.json.bak"));
}

}  // namespace
}  // namespace varnok
