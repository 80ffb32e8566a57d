// Start-up, and the uninstaller's give-back, with a record of held-back plug-ins that does not
// read: kept byte for byte, said, and nothing held back or given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "app/boot_give_back.h"
#include "app/startup.h"
#include "control/boot_hold.h"
#include "control/notice_texts.h"
#include "port/fake/fake_boot_config.h"
#include "port/files.h"
#include "store/boot_hold_record.h"
#include "tests/app/app_fixture.h"

namespace varnok {
namespace {

using port::StartType;

class BootHoldStartTest : public AppTest {
 protected:
  bootHoldState held_;  // the record as this test's process has it
};

StartType typeOf(const std::string& name) {
  mutexLock l(port::fakeBootConfig().mu);
  return port::fakeBootConfig().services.at(name).type;
}

TEST_F(BootHoldStartTest, ACutOffRecordAtStartIsKeptSaidAndChangesNothing) {
  // What an earlier run held back, cut off mid-way: PlugSvc was set to demand start by it.
  const std::string whole =
      R"({"Services":[{"Name":"PlugSvc","Original":"auto"}],"RunEntries":[]})";
  const std::string cut = whole.substr(0, 40);
  for (bool settingOn : {true, false}) {
    SCOPED_TRACE(settingOn ? "setting on" : "setting off");
    resetState();
    held_.forget();
    writeFile("config.json", std::string(R"({"UseWinNoti":true,"BootHold":)") +
                                 (settingOn ? "true" : "false") + "}");
    writeFile(
        "varnok.json",
        R"({"Targets":[{"SiteName":"bank","Service":[{"Name":"PlugSvc"},{"Name":"NewSvc"}]}]})");
    writeFile(kBootHoldFileName, cut);
    {
      mutexLock l(port::fakeBootConfig().mu);
      port::fakeBootConfig().services["PlugSvc"] = {StartType::demand, "C:\\Plug\\p.exe", {}};
      port::fakeBootConfig().services["NewSvc"] = {StartType::automatic, "C:\\Plug\\n.exe", {}};
    }
    {
      recursiveLock held(port::fakeOs().mu);
      port::fakeOs().loopResult = "end";
    }
    std::atomic<bool> followed{false};
    startupTasks tasks;
    tasks.bootHold = [&] {
      followBootHoldAtStart(held_, parts().profiles);
      followed = true;
    };
    try {
      runVarnok({"C:\\Apps\\VARNOK.exe"}, tasks, parts());
    } catch (const port::FakeExit&) {
    }
    for (int i = 0; i < 400 && !followed; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(followed);

    EXPECT_EQ(port::readFile(kBootHoldFileName).bytes, cut);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 3);  // and no copy
    EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
    EXPECT_EQ(typeOf("NewSvc"), StartType::automatic);
    {
      mutexLock held(port::fakeBootConfig().mu);
      EXPECT_TRUE(port::fakeBootConfig().calls.empty());
    }
    {
      recursiveLock l(port::fakeOs().mu);
      const std::vector<port::Notice> notices = port::fakeOs().notices;
      auto said = std::find_if(notices.begin(), notices.end(), [](const port::Notice& n) {
        return n.title == texts::kBootHoldUnreadTitle;
      });
      ASSERT_NE(said, notices.end());
      EXPECT_EQ(said->message, std::string(texts::kBootHoldUnreadBefore) +
                                   "C:\\Apps\\varnok-held.json" + texts::kBootHoldUnreadAfter);
    }
    EXPECT_EQ(held_.json(parts().profiles.peek().targets),
              R"({"Unread":true,"Damaged":true,"Path":"C:\\Apps\\varnok-held.json",)"
              R"("Services":[],"RunEntries":[],"Failures":[]})");
  }
}

// The uninstaller's give-back with such a record fails visibly: its own status, a line that
// names the file, the file as it was and nothing given back.
TEST_F(BootHoldStartTest, TheUninstallersGiveBackRefusesACutOffRecord) {
  const std::string cut = R"({"Services":[{"Name":"PlugSvc","Orig)";
  writeFile(kBootHoldFileName, cut);
  {
    mutexLock l(port::fakeBootConfig().mu);
    port::fakeBootConfig().services["PlugSvc"] = {StartType::demand, "C:\\Plug\\p.exe", {}};
  }
  EXPECT_EQ(runGiveBackBoot(), kGiveBackUnread);
  EXPECT_EQ(port::readFile(kBootHoldFileName).bytes, cut);
  EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
  {
    mutexLock held(port::fakeBootConfig().mu);
    EXPECT_TRUE(port::fakeBootConfig().calls.empty());
  }
  std::vector<std::string> printed;
  {
    recursiveLock held(port::fakeOs().mu);
    printed = port::fakeOs().printed;
  }
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(printed.back().find("C:\\Apps\\varnok-held.json"), std::string::npos) << printed.back();
  EXPECT_EQ(printed.back().find("given back 0"), std::string::npos) << printed.back();
}

}  // namespace
}  // namespace varnok
