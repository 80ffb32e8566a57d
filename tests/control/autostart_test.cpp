#include "control/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "control/logon_task_xml.h"
#include "port/fake/fake_desktop_user.h"
#include "port/fake/fake_os.h"
#include "store/json_codec.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::withFlags;
using testing::writeBytes;

constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAddedText =
    "성공적으로 시작프로그램에 등록하였습니다. 윈도 시작시 자동으로 실행됩니다.";
constexpr const char* kRemovedText =
    "성공적으로 시작프로그램에서 제거하였습니다. 더이상 윈도 시작시 실행되지 않습니다.";

// Decodes text the way the settings endpoint does before it replaces the settings, and
// replaces them as it does, the autostart following BootRun.
void replaceWith(const std::string& text) {
  varnokConfig record;
  ASSERT_EQ(decodeJson(text, record), std::nullopt) << text;
  replaceConfig(appConfig, record, text);
}

class AutostartTest : public testing::StoreTest {
 protected:
  port::FakeOs& os() { return port::fakeOs(); }
  auto& runKey() VARNOK_REQUIRES(os().mu) { return os().registry[kRunKey]; }
};

TEST_F(AutostartTest, SwitchingBootRunOnRegistersTheProgram) {
  {
    recursiveLock held(os().mu);
    runKey();
  }
  replaceWith(R"({"BootRun":true,"UseWinNoti":true})");
  recursiveLock held(os().mu);
  ASSERT_EQ(runKey().count("VARNOK"), 1u);
  EXPECT_EQ(runKey()["VARNOK"], "\"C:\\Apps\\VARNOK.exe\" ");
  EXPECT_EQ(runKey()["VARNOK"].size(), 21u);
  // The Run value, then the task's note in the installed entry.
  EXPECT_EQ(os().registryAccess, (std::vector<uint32_t>{0xF003F, 0xF003F}));
  ASSERT_EQ(os().notices.size(), 1u);
  EXPECT_EQ(os().notices[0].title, "설정 완료");
  EXPECT_EQ(os().notices[0].message, kAddedText);
}

TEST_F(AutostartTest, SwitchingBootRunOffRemovesTheValue) {
  {
    recursiveLock held(os().mu);
    runKey()["VARNOK"] = "x";
    runKey()["Other"] = "y";
  }
  appConfig.store(withFlags({}, {&varnokConfig::BootRun}));
  replaceWith(R"({"UseWinNoti":true})");
  recursiveLock held(os().mu);
  EXPECT_EQ(runKey(), (std::map<std::string, std::string>{{"Other", "y"}}));
  EXPECT_EQ(os().registryAccess, (std::vector<uint32_t>{0xF003F, 0xF003F}));
  ASSERT_EQ(os().notices.size(), 1u);
  EXPECT_EQ(os().notices[0].title, "설정 완료");
  EXPECT_EQ(os().notices[0].message, kRemovedText);
}

// The Run value names the executable itself, quoted, wherever it is and whatever it is called;
// the current folder plays no part. Without the executable's path nothing is registered and
// the failure is said.
TEST_F(AutostartTest, RunValueNamesTheExecutableItself) {
  struct Case {
    const char* what;
    std::optional<std::string> exe;
    const char* currentDir;
    std::optional<std::string> value;  // nullopt: no value written
  };
  const Case cases[] = {
      {"installed", "C:\\Apps\\VARNOK.exe", "C:\\Apps", "\"C:\\Apps\\VARNOK.exe\" "},
      {"spaces in the path", "C:\\Program Files\\My Tools\\VARNOK.exe",
       "C:\\Program Files\\My Tools", "\"C:\\Program Files\\My Tools\\VARNOK.exe\" "},
      {"renamed and moved", "D:\\Portable\\varnok-2.1.exe", "C:\\Apps",
       "\"D:\\Portable\\varnok-2.1.exe\" "},
      {"drive root", "E:\\VARNOK.exe", "E:\\", "\"E:\\VARNOK.exe\" "},
      {"no executable path", std::nullopt, "C:\\Apps", std::nullopt},
  };
  for (const Case& c : cases) {
    port::resetFakeOs();
    {
      recursiveLock held(os().mu);
      runKey();
      os().exePath = c.exe;
      os().currentDir = c.currentDir;
    }
    appConfig.store({});
    replaceWith(R"({"BootRun":true,"UseWinNoti":true})");
    recursiveLock held(os().mu);
    auto value = runKey().find("VARNOK");
    if (c.value) {
      ASSERT_NE(value, runKey().end()) << c.what;
      EXPECT_EQ(value->second, *c.value) << c.what;
      continue;
    }
    EXPECT_EQ(value, runKey().end()) << c.what;
    EXPECT_TRUE(os().registryAccess.empty()) << c.what;
    EXPECT_TRUE(os().notices.empty()) << c.what;
    ASSERT_EQ(os().printed.size(), 1u) << c.what;
    EXPECT_NE(os().printed[0].find("autostart not registered"), std::string::npos) << c.what;
  }
}

// An installed copy notes each user's task in its Uninstall entry with the program's path, so
// that its uninstaller removes the tasks that start it and no other copy's; a copy that was
// never installed has no entry and notes nothing.
TEST_F(AutostartTest, TheInstalledEntryNotesEachUsersTask) {
  const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VARNOK";
  std::string note;
  {
    mutexLock held(port::fakeAccounts().mu);
    note = "LogonTask " + logonTaskName(port::fakeAccounts().desktop.sid);
  }
  {
    recursiveLock held(os().mu);
    os().registry[entry]["DisplayName"] = "VARNOK";
  }
  replaceWith(R"({"BootRun":true})");
  {
    recursiveLock held(os().mu);
    EXPECT_EQ(os().registry[entry][note], *os().exePath);
  }
  replaceWith("{}");
  {
    recursiveLock held(os().mu);
    EXPECT_EQ(os().registry[entry].count(note), 0u);
    EXPECT_EQ(os().registry[entry]["DisplayName"], "VARNOK");

    os().registry.erase(entry);
  }
  replaceWith(R"({"BootRun":true})");
  recursiveLock held(os().mu);
  EXPECT_EQ(os().registry.count(entry), 0u);
}

// The Run value's outcomes, and the notice, which follows the logon task alone: a missing
// Run key keeps no notice of a registered task back, and turning the setting off when
// neither the value nor the task is there says that nothing starts the program.
TEST_F(AutostartTest, AutostartRunValueAndNotice) {
  struct Case {
    const char* what;
    bool keyExists;
    bool valueExists;
    bool exePathKnown;
    bool bootRunBefore;
    const char* text;
    bool valueAfter;
    size_t registryCalls;  // the Run value's, and the task's note once the task was handled
    const char* notice;    // nullptr: none
  };
  const Case cases[] = {
      {"notices off", true, false, true, false, R"({"BootRun":true})", true, 2, nullptr},
      {"key missing", false, false, true, false, R"({"BootRun":true,"UseWinNoti":true})", false, 2,
       kAddedText},
      {"no executable path", true, false, false, false, R"({"BootRun":true,"UseWinNoti":true})",
       false, 0, nullptr},
      {"value already missing", true, false, true, true, R"({"UseWinNoti":true})", false, 2,
       kRemovedText},
      {"off and notices off", true, true, true, true, "{}", false, 2, nullptr},
      {"unchanged on, value missing", true, false, true, true,
       R"({"BootRun":true,"UseWinNoti":true})", false, 0, nullptr},
      {"unchanged off, value present", true, true, true, false, R"({"UseWinNoti":true})", true, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    port::resetFakeOs();
    {
      recursiveLock held(os().mu);
      if (c.keyExists) runKey();
      if (c.valueExists) runKey()["VARNOK"] = "old";
      if (!c.exePathKnown) os().exePath.reset();
    }
    appConfig.store(c.bootRunBefore ? withFlags({}, {&varnokConfig::BootRun}) : varnokConfig{});
    replaceWith(c.text);
    {
      recursiveLock held(os().mu);
      auto key = os().registry.find(kRunKey);
      bool hasValue = key != os().registry.end() && key->second.count("VARNOK") == 1;
      EXPECT_EQ(hasValue, c.valueAfter) << c.what;
    }
    {
      recursiveLock held(os().mu);
      EXPECT_EQ(os().registryAccess.size(), c.registryCalls) << c.what;
    }
    if (c.notice) {
      recursiveLock held(os().mu);
      ASSERT_EQ(os().notices.size(), 1u) << c.what;
      EXPECT_EQ(os().notices[0].message, c.notice) << c.what;
    } else {
      recursiveLock held(os().mu);
      EXPECT_TRUE(os().notices.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace varnok
