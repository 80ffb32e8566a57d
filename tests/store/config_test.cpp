/*
 * Tests the appConfig settings object against the StoreTest directory and fake files. load reads
 * the file over the defaults and falls back to them on any text it cannot take. store and snapshot
 * carry every flag. replace sets memory from a decoded record, with missing keys off, writes the
 * text exactly as given, and reports the BootRun it replaced. Cases that depend on start-up state
 * reset the fake OS and the guard, then call loadAtStart before store and replace.
 */
#include "store/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "port/fake/fake_files.h"
#include "port/fake/fake_logon_task.h"
#include "port/fake/fake_os.h"
#include "store/json_codec.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::withFlags;
using testing::writeBytes;

// Decodes text the way the settings endpoint does before it replaces the settings.
void replaceWith(const std::string& text) {
  varnokConfig record;
  // An ASSERT in this helper returns only from the helper; the calling test goes on.
  ASSERT_EQ(decodeJson(text, record), std::nullopt) << text;
  appConfig.replace(record, text);
}

class ConfigTest : public testing::StoreTest {};

TEST_F(ConfigTest, Defaults) {
  // The defaults are the five Probe flags on and every other flag off.
  varnokConfig d = defaultConfig();
  EXPECT_EQ(d, withFlags({}, {&varnokConfig::ProbeIE, &varnokConfig::ProbeChrome,
                              &varnokConfig::ProbeFirefox, &varnokConfig::ProbeOldEdge,
                              &varnokConfig::ProbeWhale}));
  EXPECT_EQ(appConfig.load(), d);  // no file
}

TEST_F(ConfigTest, LoadReadsOverTheDefaults) {
  const varnokConfig d = defaultConfig();
  struct Case {
    std::string bytes;
    varnokConfig expected;
  };
  // Keys match without regard to case; a string "true" or a null leaves the default, so ProbeWhale
  // stays on; unknown keys are ignored. Empty, null, array, truncated and BOM-led texts all give
  // the defaults.
  const Case cases[] = {
      {R"({"DetectWeb":true})", withFlags(d, {&varnokConfig::DetectWeb})},
      {R"({"detectweb":true})", withFlags(d, {&varnokConfig::DetectWeb})},
      {R"({"DetectWeb":"true","UseWinNoti":true})", withFlags(d, {&varnokConfig::UseWinNoti})},
      {R"({"ProbeIE":false,"ProbeWhale":null,"Unknown":true,"BootRun":true})",
       [&] {
         varnokConfig c = withFlags(d, {&varnokConfig::BootRun});
         c.ProbeIE = false;
         return c;
       }()},
      {"", d},
      {"null", d},
      {"[true]", d},
      {R"({"DetectWeb":true)", d},
      {"\xEF\xBB\xBF"
       R"({"DetectWeb":true})",
       d},
  };
  for (const Case& c : cases) {
    writeBytes(kConfigFileName, c.bytes);
    EXPECT_EQ(appConfig.load(), c.expected) << c.bytes;
  }
}

TEST_F(ConfigTest, StoreAndSnapshotCarryEachFlag) {
  // Each of the twelve flags is stored alone, so a flag dropped by store or snapshot shows up.
  bool varnokConfig::*flags[] = {
      &varnokConfig::DetectWeb,    &varnokConfig::BootOpenWeb, &varnokConfig::RunAllStop,
      &varnokConfig::RemoveNSSvc,  &varnokConfig::BootRun,     &varnokConfig::UseWinNoti,
      &varnokConfig::ProbeIE,      &varnokConfig::ProbeChrome, &varnokConfig::ProbeFirefox,
      &varnokConfig::ProbeOldEdge, &varnokConfig::ProbeWhale,  &varnokConfig::BootHold};
  for (auto flag : flags) {
    varnokConfig c = withFlags({}, {flag});
    appConfig.store(c);
    EXPECT_EQ(appConfig.snapshot(), c);
  }
}

TEST_F(ConfigTest, ReplacementTakesTextAsItIsAndMissingKeysAreOff) {
  appConfig.store(withFlags(defaultConfig(), {&varnokConfig::RunAllStop}));
  const std::string text = R"({ "DetectWeb" : true })";
  replaceWith(text);
  // In memory a missing key is off, while a later load reads the same file over the defaults, so
  // the Probe flags come back on.
  EXPECT_EQ(appConfig.snapshot(), withFlags({}, {&varnokConfig::DetectWeb}));
  EXPECT_EQ(readBytes(kConfigFileName), text);
  EXPECT_EQ(appConfig.load(), withFlags(defaultConfig(), {&varnokConfig::DetectWeb}));
}

TEST_F(ConfigTest, ReplacementWithNull) {
  appConfig.store(defaultConfig());
  replaceWith("null");
  // null turns every flag off in memory, yet loading that file gives the defaults.
  EXPECT_EQ(appConfig.snapshot(), varnokConfig{});
  EXPECT_EQ(readBytes(kConfigFileName), "null");
  EXPECT_EQ(appConfig.load(), defaultConfig());
}

TEST_F(ConfigTest, FailedWriteStillChangesMemory) {
  writeBytes(kConfigFileName, "{}");
  // A directory where replacing writes its temporary file makes the write fail.
  fs::create_directory("config.json.tmp");
  replaceWith(R"({"ProbeChrome":true})");
  EXPECT_EQ(appConfig.snapshot(), withFlags({}, {&varnokConfig::ProbeChrome}));
  // The encoding lists all twelve keys in a fixed order, each a plain true or false.
  EXPECT_EQ(encodeJson(appConfig.snapshot()),
            R"({"DetectWeb":false,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,)"
            R"("BootRun":false,"UseWinNoti":false,"ProbeIE":false,"ProbeChrome":true,)"
            R"("ProbeFirefox":false,"ProbeOldEdge":false,"ProbeWhale":false,"BootHold":false})");
  EXPECT_EQ(readBytes(kConfigFileName), "{}");
}

// A replacement says which BootRun it replaced, so that its caller can follow a change; the
// settings themselves touch neither the Run key nor the Task Scheduler. A refused one replaced
// nothing.
TEST_F(ConfigTest, ReplacementReportsTheBootRunItReplaced) {
  struct Case {
    const char* what;
    bool before;
    const char* text;
    bool unread;  // the file is held by another program since start
    saveState state;
    bool reportedBefore;
    bool inForce;
  };
  // In the refused case the file is unreadable from start, so replace writes nothing, reports
  // false as the BootRun it replaced, and the stored true stays in force.
  const Case cases[] = {
      {"off to on", false, R"({"BootRun":true})", false, saveState::saved, false, true},
      {"on to off", true, "{}", false, saveState::saved, true, false},
      {"on, still on", true, R"({"BootRun":true})", false, saveState::saved, true, true},
      {"refused", true, "{}", true, saveState::refused, false, true},
  };
  for (const Case& c : cases) {
    port::resetFakeOs();
    // Resetting the fake OS and the guard keeps one case's file faults and start-up state out of
    // the next.
    appConfig.forgetGuard();
    writeBytes(kConfigFileName, c.before ? R"({"BootRun":true})" : "{}");
    if (c.unread) {
      recursiveLock held(port::fakeFiles().mu);
      port::fakeFiles().faults[kConfigFileName].failReads = -1;
    }
    appConfig.loadAtStart();
    // Sets memory to the case's before value, whatever loadAtStart read.
    appConfig.store(varnokConfig{.BootRun = c.before});
    varnokConfig record;
    ASSERT_EQ(decodeJson(c.text, record), std::nullopt) << c.what;
    liveSettings::replaced out = appConfig.replace(record, c.text);
    EXPECT_EQ(out.saved.state, c.state) << c.what;
    EXPECT_EQ(out.bootRunBefore, c.reportedBefore) << c.what;
    EXPECT_EQ(appConfig.BootRun, c.inForce) << c.what;
    {
      recursiveLock held(port::fakeOs().mu);
      // Both stay empty: replace reports the BootRun change but acts on neither the registry nor
      // the Task Scheduler.
      EXPECT_TRUE(port::fakeOs().registry.empty()) << c.what;
    }
    recursiveLock held(port::fakeTaskScheduler().mu);
    EXPECT_TRUE(port::fakeTaskScheduler().tasks.empty()) << c.what;
  }
}

}  // namespace
}  // namespace varnok
