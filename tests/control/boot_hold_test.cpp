#include "control/boot_hold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "port/fake/fake_boot_config.h"
#include "port/fake/fake_files.h"
#include "port/fake/fake_os.h"
#include "port/files.h"
#include "store/boot_hold_record.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok {
namespace {

using port::fakeBootConfig;
using port::fakeOs;
using port::RegNamedValue;
using port::RegRoot;
using port::RegView;
using port::StartType;

const std::string kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kSid = "S-1-5-21-1000-1000-1000-1001";  // the fake desktop and process user
const std::string kPlug = "C:\\Program Files\\Plug\\plugtray.exe";

Win32_Service service(const std::string& name) {
  Win32_Service s;
  s.Name = name;
  return s;
}

Win32_Process program(const std::string& commandLine) {
  Win32_Process p;
  p.Name = commandLine.substr(commandLine.find_last_of('\\') + 1);
  p.CommandLine = commandLine;
  return p;
}

OptList<oneTarget> profiles(std::vector<oneTarget> targets) {
  return targets;
}

oneTarget site(const std::string& name, std::vector<std::string> services,
               std::vector<std::string> programs = {}) {
  oneTarget t;
  t.SiteName = name;
  t.Service.emplace();
  for (const std::string& s : services) t.Service->push_back(service(s));
  t.Process.emplace();
  for (const std::string& p : programs) t.Process->push_back(program(p));
  return t;
}

StartType typeOf(const std::string& name) {
  mutexLock l(fakeBootConfig().mu);
  return fakeBootConfig().services.at(name).type;
}

void addService(const std::string& name, StartType type,
                const std::string& path = "C:\\Program Files\\Plug\\plugsvc.exe") {
  mutexLock l(fakeBootConfig().mu);
  fakeBootConfig().services[name] = {type, path, std::nullopt};
}

void putValue(RegRoot root, const std::string& key, RegView view, const std::string& name,
              uint32_t type, const std::string& data) {
  mutexLock l(fakeBootConfig().mu);
  fakeBootConfig().keys[port::fakeRegKey(root, key, view)].push_back({name, type, data});
}

std::vector<RegNamedValue> valuesOf(RegRoot root, const std::string& key, RegView view) {
  mutexLock l(fakeBootConfig().mu);
  return fakeBootConfig().keys[port::fakeRegKey(root, key, view)];
}

bootHoldRecord recordOnDisk() {
  bootHoldRecord r;
  port::FileRead f = port::readFile(kBootHoldFileName);
  if (!f.err) {
    EXPECT_FALSE(decodeBootHold(f.bytes, r)) << f.bytes;
  }
  return r;
}

class BootHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::random_device random;
    do {
      dir_ = std::filesystem::temp_directory_path() /
             ("varnok-boot-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    std::filesystem::current_path(dir_);
    port::resetFakeOs();
    appConfig.store(defaultConfig());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path previous_, dir_;
  bootHoldState held_;  // the record as this test's process has it
};

// The record and give-back rules of a service's start type: what VARNOK holds back, what it
// gives back, and what it leaves as someone else set it meanwhile.
TEST_F(BootHoldTest, ServiceStartTypesAreHeldAndGivenBackByTheRules) {
  enum class meddle { none, setAuto, setDisabled, removed };
  struct Case {
    const char* what;
    StartType initial;
    meddle between;
    StartType whileHeld;
    bool recorded;
    StartType afterGiveBack;  // unknown: the service is gone
    int restored, dropped;
  };
  const std::vector<Case> cases = {
      {"automatic -> demand -> automatic", StartType::automatic, meddle::none, StartType::demand,
       true, StartType::automatic, 1, 0},
      {"delayed automatic comes back delayed", StartType::delayedAutomatic, meddle::none,
       StartType::demand, true, StartType::delayedAutomatic, 1, 0},
      {"demand is left alone", StartType::demand, meddle::none, StartType::demand, false,
       StartType::demand, 0, 0},
      {"disabled is left alone", StartType::disabled, meddle::none, StartType::disabled, false,
       StartType::disabled, 0, 0},
      {"the user disabled it meanwhile", StartType::automatic, meddle::setDisabled,
       StartType::demand, true, StartType::disabled, 0, 1},
      {"a reinstall set it to automatic meanwhile", StartType::delayedAutomatic, meddle::setAuto,
       StartType::demand, true, StartType::automatic, 0, 1},
      {"the plug-in was uninstalled meanwhile", StartType::automatic, meddle::removed,
       StartType::demand, true, StartType::unknown, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    addService("PlugSvc", c.initial);
    const OptList<oneTarget> targets = profiles({site("bank", {"PlugSvc"})});
    bootHoldOutcome held = held_.hold(targets);
    EXPECT_TRUE(held.failures.empty());
    EXPECT_EQ(typeOf("PlugSvc"), c.whileHeld);
    bootHoldRecord onDisk = recordOnDisk();
    ASSERT_EQ(onDisk.Services.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(onDisk.Services[0].Original, port::startTypeText(c.initial));
    }
    // A second hold changes nothing more.
    EXPECT_EQ(held_.hold(targets).held, 0);
    {
      mutexLock l(fakeBootConfig().mu);
      auto& services = fakeBootConfig().services;
      if (c.between == meddle::setAuto) services["PlugSvc"].type = StartType::automatic;
      if (c.between == meddle::setDisabled) services["PlugSvc"].type = StartType::disabled;
      if (c.between == meddle::removed) services.erase("PlugSvc");
    }
    bootHoldOutcome back = held_.giveBack(std::nullopt);
    EXPECT_TRUE(back.failures.empty());
    EXPECT_EQ(back.restored, c.restored);
    EXPECT_EQ(back.dropped, c.dropped);
    if (c.afterGiveBack != StartType::unknown) {
      EXPECT_EQ(typeOf("PlugSvc"), c.afterGiveBack);
    }
    EXPECT_TRUE(recordOnDisk().empty());
    TearDown();
  }
}

TEST_F(BootHoldTest, WindowsOwnServicesAndUninstalledOnesAreNeverTouched) {
  addService("Dnscache", StartType::automatic,
             "C:\\Windows\\system32\\svchost.exe -k NetworkService");
  addService("WinDefend", StartType::automatic,
             "\"C:\\ProgramData\\Microsoft\\Windows Defender\\MsMpEng.exe\"");
  addService("PlugSvc", StartType::automatic);
  bootHoldOutcome out =
      held_.hold(profiles({site("bank", {"Dnscache", "WinDefend", "NotHere", "PlugSvc"})}));
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(out.held, 1);
  EXPECT_EQ(typeOf("Dnscache"), StartType::automatic);
  EXPECT_EQ(typeOf("WinDefend"), StartType::automatic);
  EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
  ASSERT_EQ(recordOnDisk().Services.size(), 1u);
}

TEST_F(BootHoldTest, ARefusedChangeIsReportedAndChangesNothingElse) {
  addService("Guarded", StartType::automatic);
  addService("PlugSvc", StartType::automatic);
  {
    mutexLock l(fakeBootConfig().mu);
    fakeBootConfig().services["Guarded"].changeErr = "Access is denied.";
  }
  putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, "\"" + kPlug + "\"");
  bootHoldOutcome out = held_.hold(profiles({site("bank", {"Guarded", "PlugSvc"}, {kPlug})}));
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0], (bootHoldFailure{"service", "Guarded", "hold", "Access is denied."}));
  EXPECT_EQ(out.held, 2);
  EXPECT_EQ(typeOf("Guarded"), StartType::automatic);
  EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
  EXPECT_TRUE(valuesOf(RegRoot::machine, kRun, RegView::Wow64).empty());
  // The record holds what was changed, and only that.
  bootHoldRecord onDisk = recordOnDisk();
  ASSERT_EQ(onDisk.Services.size(), 1u);
  EXPECT_EQ(onDisk.Services[0].Name, "PlugSvc");
  EXPECT_EQ(onDisk.RunEntries.size(), 1u);
  // The page shows the failure beside what is held.
  const std::string shown = held_.json(profiles({site("bank", {"Guarded", "PlugSvc"}, {kPlug})}));
  EXPECT_NE(shown.find(R"("Name":"Guarded","Action":"hold","Error":"Access is denied.")"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(R"({"Name":"PlugSvc","Original":"auto","Sites":["bank"]})"),
            std::string::npos)
      << shown;

  // A give-back that fails keeps its record for the next time; the rest is given back.
  {
    mutexLock l(fakeBootConfig().mu);
    fakeBootConfig().services["PlugSvc"].changeErr = "Access is denied.";
  }
  bootHoldOutcome back = held_.giveBack(std::nullopt);
  ASSERT_EQ(back.failures.size(), 1u);
  EXPECT_EQ(back.failures[0].Name, "PlugSvc");
  EXPECT_EQ(back.restored, 1);
  EXPECT_EQ(valuesOf(RegRoot::machine, kRun, RegView::Wow64).size(), 1u);
  onDisk = recordOnDisk();
  EXPECT_EQ(onDisk.Services.size(), 1u);
  EXPECT_TRUE(onDisk.RunEntries.empty());
}

// Which logon entries are a profile's program's own: the command's executable compared with the
// program's by its path as Windows resolves it, in every Run key VARNOK looks at.
TEST_F(BootHoldTest, LogonEntriesOfTheProfilesProgramsAreMovedOutAndBack) {
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().env["ProgramFiles"] = "C:\\Program Files";
    fakeOs().longNames["C:\\PROGRA~1"] = "C:\\Program Files";
  }
  const std::string userRun = kSid + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct Entry {
    RegRoot root;
    std::string key;
    RegView view;
    std::string name;
    uint32_t type;
    std::string data;
    bool held;
  };
  const std::vector<Entry> entries = {
      {RegRoot::machine, kRun, RegView::Wow64, "Quoted", port::kRegSz,
       std::string("\"") + kPlug + "\" /tray" + '\0', true},
      {RegRoot::machine, kRun, RegView::Wow32, "Unquoted32", port::kRegSz,
       "c:/program files/plug/PLUGTRAY.EXE -min", true},
      {RegRoot::users, userRun, RegView::Wow64, "Expand", port::kRegExpandSz,
       "\"%ProgramFiles%\\Plug\\plugtray.exe\"", true},
      {RegRoot::users, userRun, RegView::Wow64, "Short", port::kRegSz,
       "C:\\PROGRA~1\\Plug\\\\plugtray.exe", true},
      {RegRoot::machine, kRun, RegView::Wow64, "Other", port::kRegSz,
       "\"C:\\Program Files\\Plug\\plugtray2.exe\"", false},
      {RegRoot::machine, kRun, RegView::Wow64, "Sibling", port::kRegSz,
       "\"C:\\Program Files\\Plugin\\plugtray.exe\"", false},
      {RegRoot::machine, kRun, RegView::Wow64, "Bare", port::kRegSz, "plugtray.exe", false},
      {RegRoot::machine, kRun, RegView::Wow64, "SecurityHealth", port::kRegExpandSz,
       "%windir%\\system32\\SecurityHealthSystray.exe", false},
      {RegRoot::machine, kRun, RegView::Wow64, "Binary", port::kRegBinary, "", false},
  };
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().env["windir"] = "C:\\Windows";
  }
  for (const Entry& e : entries) putValue(e.root, e.key, e.view, e.name, e.type, e.data);
  // The profile lists the plug-in's program and also a Windows program and a browser, which
  // stay at logon whatever their entries say.
  const OptList<oneTarget> targets = profiles(
      {site("bank", {}, {kPlug + " /tray", "C:\\Windows\\system32\\SecurityHealthSystray.exe"}),
       site("gov", {}, {"C:\\Program Files\\Plug\\plugtray.exe"})});
  bootHoldOutcome out = held_.hold(targets);
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(out.held, 4);
  auto present = [&](const Entry& e) {
    for (const RegNamedValue& v : valuesOf(e.root, e.key, e.view))
      if (v.name == e.name) return true;
    return false;
  };
  for (const Entry& e : entries) EXPECT_EQ(present(e), !e.held) << e.name;
  EXPECT_EQ(recordOnDisk().RunEntries.size(), 4u);
  const std::string shown = held_.json(targets);
  EXPECT_NE(shown.find(R"("Name":"Quoted","Data":"\")"), std::string::npos) << shown;
  // The page is shown the text up to its first NUL.
  EXPECT_NE(
      shown.find(R"("Name":"Quoted","Data":"\"C:\\Program Files\\Plug\\plugtray.exe\" /tray",)"),
      std::string::npos)
      << shown;
  EXPECT_NE(shown.find(R"("Sites":["bank","gov"])"), std::string::npos) << shown;

  bootHoldOutcome back = held_.giveBack(std::nullopt);
  EXPECT_TRUE(back.failures.empty());
  EXPECT_EQ(back.restored, 4);
  for (const Entry& e : entries) {
    ASSERT_TRUE(present(e)) << e.name;
    for (const RegNamedValue& v : valuesOf(e.root, e.key, e.view))
      if (v.name == e.name) {
        EXPECT_EQ(v.type, e.type) << e.name;
        EXPECT_EQ(v.text, e.data) << e.name;  // byte for byte, its NUL included
      }
  }
  EXPECT_TRUE(recordOnDisk().empty());
}

TEST_F(BootHoldTest, AnEntryWrittenAgainMeanwhileStaysAsItIsAndItsRecordGoes) {
  putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, kPlug);
  const OptList<oneTarget> targets = profiles({site("bank", {}, {kPlug})});
  EXPECT_EQ(held_.hold(targets).held, 1);
  // A reinstall writes the entry again, with its own command.
  putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, kPlug + " /new");
  bootHoldOutcome back = held_.giveBack(std::nullopt);
  EXPECT_EQ(back.restored, 0);
  EXPECT_EQ(back.dropped, 1);
  std::vector<RegNamedValue> now = valuesOf(RegRoot::machine, kRun, RegView::Wow64);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].text, kPlug + " /new");
  EXPECT_TRUE(recordOnDisk().empty());
}

// A profile deleted: what no other profile lists is given back, what another still lists stays
// held; turning the setting off (everything) gives back the rest.
TEST_F(BootHoldTest, ADeletedProfileGivesBackOnlyWhatNoOtherProfileNeeds) {
  addService("Shared", StartType::automatic);
  addService("BankOnly", StartType::delayedAutomatic);
  putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, kPlug);
  const std::string other = "C:\\Program Files\\Bank\\banktray.exe";
  putValue(RegRoot::machine, kRun, RegView::Wow32, "BankTray", port::kRegSz, other);
  oneTarget bank = site("bank", {"Shared", "BankOnly"}, {kPlug, other});
  oneTarget gov = site("gov", {"Shared"}, {kPlug});
  EXPECT_EQ(held_.hold(profiles({bank, gov})).held, 4);

  bootHoldOutcome back = held_.giveBack(profiles({gov}));
  EXPECT_TRUE(back.failures.empty());
  EXPECT_EQ(back.restored, 2);
  EXPECT_EQ(typeOf("BankOnly"), StartType::delayedAutomatic);
  EXPECT_EQ(typeOf("Shared"), StartType::demand);
  EXPECT_EQ(valuesOf(RegRoot::machine, kRun, RegView::Wow32).size(), 1u);
  EXPECT_TRUE(valuesOf(RegRoot::machine, kRun, RegView::Wow64).empty());
  bootHoldRecord onDisk = recordOnDisk();
  EXPECT_EQ(onDisk.Services, (std::vector<heldService>{{"Shared", "auto"}}));
  ASSERT_EQ(onDisk.RunEntries.size(), 1u);
  EXPECT_EQ(onDisk.RunEntries[0].Name, "PlugTray");

  EXPECT_EQ(held_.giveBack(std::nullopt).restored, 2);
  EXPECT_EQ(typeOf("Shared"), StartType::automatic);
  EXPECT_EQ(valuesOf(RegRoot::machine, kRun, RegView::Wow64).size(), 1u);
  EXPECT_TRUE(recordOnDisk().empty());
}

// The record is written before anything changes: a record that cannot be written changes
// nothing, and a record written whole survives a kill at any change after it.
TEST_F(BootHoldTest, ARecordThatCannotBeWrittenChangesNothing) {
  addService("PlugSvc", StartType::automatic);
  putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, kPlug);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kBootHoldFileName].writeFails = true;
  }
  const OptList<oneTarget> targets = profiles({site("bank", {"PlugSvc"}, {kPlug})});
  bootHoldOutcome out = held_.hold(targets);
  EXPECT_EQ(out.held, 0);
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0].Kind, "record");
  EXPECT_EQ(out.failures[0].Action, "save");
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  EXPECT_EQ(valuesOf(RegRoot::machine, kRun, RegView::Wow64).size(), 1u);
  {
    mutexLock held(fakeBootConfig().mu);
    EXPECT_TRUE(fakeBootConfig().calls.empty());
  }
  EXPECT_FALSE(held_.holdsAny());

  // Once it can be written, the next hold does it all.
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults.clear();
  }
  EXPECT_EQ(held_.hold(targets).held, 2);

  // A give-back whose record cannot be written afterwards: the values are back, the stale
  // records are dropped by the next give-back, which changes nothing more.
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kBootHoldFileName].writeFails = true;
  }
  bootHoldOutcome back = held_.giveBack(std::nullopt);
  EXPECT_EQ(back.restored, 2);
  ASSERT_EQ(back.failures.size(), 1u);
  EXPECT_EQ(back.failures[0].Kind, "record");
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults.clear();
  }
  held_.forget();  // as the next start of VARNOK reads it
  EXPECT_EQ(recordOnDisk().Services.size(), 1u);
  size_t callsBefore = 0;
  {
    mutexLock held(fakeBootConfig().mu);
    callsBefore = fakeBootConfig().calls.size();
  }
  bootHoldOutcome again = held_.giveBack(std::nullopt);
  EXPECT_EQ(again.restored, 0);
  EXPECT_EQ(again.dropped, 2);
  {
    mutexLock held(fakeBootConfig().mu);
    EXPECT_EQ(fakeBootConfig().calls.size(), callsBefore);
  }
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  EXPECT_EQ(valuesOf(RegRoot::machine, kRun, RegView::Wow64).size(), 1u);
}

struct killed {};

TEST_F(BootHoldTest, AKillBetweenChangesLosesNothing) {
  addService("First", StartType::automatic);
  addService("Second", StartType::delayedAutomatic);
  putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, kPlug);
  const OptList<oneTarget> targets = profiles({site("bank", {"First", "Second"}, {kPlug})});
  // Every kill point: before the first, the second and the third change.
  for (int killAt = 0; killAt < 3; ++killAt) {
    SCOPED_TRACE(killAt);
    int seen = 0;
    std::vector<size_t> recordedBefore;
    {
      mutexLock l(fakeBootConfig().mu);
      fakeBootConfig().beforeChange = [&](const std::string&) {
        // Whatever is about to change is in the file already.
        recordedBefore.push_back(recordOnDisk().Services.size() + recordOnDisk().RunEntries.size());
        if (seen++ == killAt) throw killed{};
      };
    }
    EXPECT_THROW(held_.hold(targets), killed);
    ASSERT_FALSE(recordedBefore.empty());
    for (size_t n : recordedBefore) EXPECT_EQ(n, 3u);
    {
      mutexLock l(fakeBootConfig().mu);
      fakeBootConfig().beforeChange = nullptr;
    }
    // The next run reads the record and gives everything back to what it was before.
    held_.forget();
    bootHoldOutcome back = held_.giveBack(std::nullopt);
    EXPECT_TRUE(back.failures.empty());
    EXPECT_EQ(back.restored + back.dropped, 3);
    EXPECT_EQ(typeOf("First"), StartType::automatic);
    EXPECT_EQ(typeOf("Second"), StartType::delayedAutomatic);
    ASSERT_EQ(valuesOf(RegRoot::machine, kRun, RegView::Wow64).size(), 1u);
    EXPECT_TRUE(recordOnDisk().empty());
  }
  // A kill while holding, and a new start with the setting on: it holds what is left and
  // keeps the original of what was changed already.
  int seen = 0;
  {
    mutexLock l(fakeBootConfig().mu);
    fakeBootConfig().beforeChange = [&](const std::string&) {
      if (seen++ == 1) throw killed{};
    };
  }
  EXPECT_THROW(held_.hold(targets), killed);
  {
    mutexLock l(fakeBootConfig().mu);
    fakeBootConfig().beforeChange = nullptr;
  }
  held_.forget();
  held_.hold(targets);
  EXPECT_EQ(typeOf("First"), StartType::demand);
  EXPECT_EQ(typeOf("Second"), StartType::demand);
  bootHoldRecord onDisk = recordOnDisk();
  EXPECT_EQ(onDisk.Services,
            (std::vector<heldService>{{"First", "auto"}, {"Second", "delayed-auto"}}));
  EXPECT_EQ(onDisk.RunEntries.size(), 1u);
}

TEST_F(BootHoldTest, ARecordThatCannotBeReadIsNeitherUsedNorReplaced) {
  addService("PlugSvc", StartType::automatic);
  const std::string earlier = R"({"Services":[{"Name":"Old","Original":"auto"}],"RunEntries":[]})";
  ASSERT_FALSE(port::replaceFile(kBootHoldFileName, earlier));
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kBootHoldFileName].failReads = -1;
  }
  bootHoldOutcome out = held_.hold(profiles({site("bank", {"PlugSvc"})}));
  ASSERT_EQ(out.failures.size(), 1u);
  EXPECT_EQ(out.failures[0].Action, "read");
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  EXPECT_EQ(held_.giveBack(std::nullopt).failures.size(), 1u);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults.clear();
  }
  EXPECT_EQ(recordOnDisk().Services, (std::vector<heldService>{{"Old", "auto"}}));
  // Readable again: it is taken as it is.
  EXPECT_EQ(held_.hold(profiles({site("bank", {"PlugSvc"})})).held, 1);
  EXPECT_EQ(recordOnDisk().Services.size(), 2u);
}

// A record that does not read (cut off, or held by another program without sharing) makes
// every hold and give-back a no-op: no start type, no Run entry and no file changes, at start
// and on every change, and the page is told why and where the file is.
TEST_F(BootHoldTest, NothingIsHeldOrGivenBackWhileTheRecordDoesNotRead) {
  struct Case {
    const char* what;
    bool cutOff;  // else held by another program
  };
  for (const Case& c : {Case{"cut off", true}, Case{"held by another program", false}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    addService("PlugSvc", StartType::automatic);
    putValue(RegRoot::machine, kRun, RegView::Wow64, "PlugTray", port::kRegSz, kPlug);
    const OptList<oneTarget> targets = profiles({site("bank", {"PlugSvc"}, {kPlug})});
    ASSERT_EQ(held_.hold(targets).held, 2);
    const std::string whole = port::readFile(kBootHoldFileName).bytes;
    const std::string bytes = c.cutOff ? whole.substr(0, whole.size() / 2) : whole;
    ASSERT_FALSE(port::replaceFile(kBootHoldFileName, bytes));
    {
      recursiveLock held(port::fakeFiles().mu);
      if (!c.cutOff) port::fakeFiles().faults[kBootHoldFileName].failReads = -1;
    }
    // Profiles added since, with an automatic service and an entry of their own.
    addService("NewSvc", StartType::automatic);
    const std::string newTray = "C:\\Program Files\\New\\newtray.exe";
    putValue(RegRoot::machine, kRun, RegView::Wow64, "NewTray", port::kRegSz, newTray);
    const OptList<oneTarget> now =
        profiles({site("bank", {"PlugSvc"}, {kPlug}), site("new", {"NewSvc"}, {newTray})});
    profileStore store;
    store.setProfiles(now);
    held_.forget();  // as a new start of VARNOK reads it
    {
      mutexLock held(fakeBootConfig().mu);
      fakeBootConfig().calls.clear();
    }
    {
      recursiveLock held(port::fakeFiles().mu);
      port::fakeFiles().calls.clear();
    }

    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"start, setting on",
         [this, &store] {
           appConfig.BootHold = true;
           followBootHoldAtStart(held_, store);
         }},
        {"start, setting off",
         [this, &store] {
           appConfig.BootHold = false;
           followBootHoldAtStart(held_, store);
         }},
        {"setting on, a profile added or replaced", [&] { held_.hold(now); }},
        {"a profile deleted", [&] { held_.giveBack(profiles({site("new", {"NewSvc"})})); }},
        {"setting off, 원래대로, the uninstaller", [this] { held_.giveBack(std::nullopt); }},
    };
    for (const auto& [action, run] : actions) {
      SCOPED_TRACE(action);
      run();
      {
        mutexLock held(fakeBootConfig().mu);
        EXPECT_TRUE(fakeBootConfig().calls.empty());
      }
      EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
      EXPECT_EQ(typeOf("NewSvc"), StartType::automatic);
      std::vector<RegNamedValue> run64 = valuesOf(RegRoot::machine, kRun, RegView::Wow64);
      ASSERT_EQ(run64.size(), 1u);
      EXPECT_EQ(run64[0].name, "NewTray");
      {
        recursiveLock held(port::fakeFiles().mu);
        for (const std::string& call : port::fakeFiles().calls)
          EXPECT_EQ(call.rfind("read ", 0), 0u) << call;
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    }
    // Nothing held back or given back is reported as done, and the page is told.
    EXPECT_EQ(held_.hold(now).held, 0);
    bootHoldOutcome back = held_.giveBack(std::nullopt);
    EXPECT_EQ(back.restored + back.dropped, 0);
    ASSERT_EQ(back.failures.size(), 1u);
    EXPECT_EQ(back.failures[0].Action, "read");
    const std::string shown = held_.json(now);
    EXPECT_EQ(
        shown.rfind(std::string(R"({"Unread":true,"Damaged":)") + (c.cutOff ? "true" : "false") +
                        R"(,"Path":"C:\\Apps\\varnok-held.json","Services":[],)",
                    0),
        0u)
        << shown;
    {
      recursiveLock held(port::fakeFiles().mu);
      port::fakeFiles().faults.clear();
    }
    EXPECT_EQ(port::readFile(kBootHoldFileName).bytes, bytes);
    TearDown();
  }
}

// The way out of a damaged record: set aside under another name (never deleted), after which
// holding back goes on from an empty record. What the old one held stays as it is.
TEST_F(BootHoldTest, ADamagedRecordSetAsideLetsHoldingGoOn) {
  addService("PlugSvc", StartType::automatic);
  const OptList<oneTarget> targets = profiles({site("bank", {"PlugSvc"})});
  ASSERT_EQ(held_.hold(targets).held, 1);
  const std::string cut = port::readFile(kBootHoldFileName).bytes.substr(0, 30);
  ASSERT_FALSE(port::replaceFile(kBootHoldFileName, cut));
  held_.forget();
  addService("NewSvc", StartType::delayedAutomatic);
  const OptList<oneTarget> now = profiles({site("bank", {"PlugSvc"}), site("new", {"NewSvc"})});
  EXPECT_EQ(held_.hold(now).failures.size(), 1u);

  setAsideOutcome aside = held_.setAsideDamaged();
  ASSERT_FALSE(aside.err) << *aside.err;
  EXPECT_EQ(aside.name.rfind(std::string(kBootHoldFileName) + ".damaged-", 0), 0u) << aside.name;
  EXPECT_EQ(port::readFile(aside.name).bytes, cut);
  EXPECT_EQ(held_.json(now), R"({"Unread":false,"Services":[],"RunEntries":[],"Failures":[]})");
  // A second press finds nothing damaged and moves nothing.
  EXPECT_TRUE(held_.setAsideDamaged().err.has_value());

  bootHoldOutcome held = held_.hold(now);
  EXPECT_TRUE(held.failures.empty());
  EXPECT_EQ(held.held, 1);
  EXPECT_EQ(typeOf("NewSvc"), StartType::demand);
  EXPECT_EQ(recordOnDisk().Services, (std::vector<heldService>{{"NewSvc", "delayed-auto"}}));
  EXPECT_EQ(held_.giveBack(std::nullopt).restored, 1);
  EXPECT_EQ(typeOf("NewSvc"), StartType::delayedAutomatic);
  EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);  // left to the user with the old record
  EXPECT_EQ(port::readFile(aside.name).bytes, cut);
}

}  // namespace
}  // namespace varnok
