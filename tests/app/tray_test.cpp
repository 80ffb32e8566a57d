// The tray icon's state, its menu rows and their actions, the first start's greeting, a second
// start, "종료" with its question and "--start-all", over the in-memory system.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "app/first_run.h"
#include "app/quit.h"
#include "app/second_start.h"
#include "app/start_all.h"
#include "app/startup.h"
#include "app/tray_menu.h"
#include "app/tray_status.h"
#include "port/fake/fake_service_control.h"
#include "port/fake/fake_system_inventory.h"
#include "port/fake/fake_windows.h"
#include "services/state_watch.h"
#include "tests/app/app_fixture.h"

namespace varnok {
namespace {

using port::fakeOs;
using port::ServiceState;

// Counts the UTF-16 code units of a UTF-8 string. Every byte that is not a continuation byte
// (10xxxxxx) starts a character, and a lead byte of 0xF0 or above starts a four-byte sequence
// outside the basic plane, which takes a surrogate pair and so counts 2. For example, "가" (EA B0
// 80) counts 1 and the emoji F0 9F 8F A6 counts 2.
size_t utf16Units(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  return n;
}

// Each expected text is compared whole and also measured with utf16Units. The cut cases are sized
// to fill exactly 127 units: for example, 20 + 101 'x' + 1 + 5 = 127.
TEST(TrayTooltip, NamesTheSettingAndTheRunningSitesWithinTheLimit) {
  const std::string longName(200, 'x');
  const std::string emoji = "\xF0\x9F\x8F\xA6";  // one character, two UTF-16 units
  struct Case {
    trayStatus status;
    std::string tip;
  };
  // The cases are: watching on and off with no sites, two short names joined by ", ", one name too
  // long with a second one counted, and one name too long on its own, which gets only the
  // ellipsis.
  const Case cases[] = {
      {{true, {}}, "VARNOK — 감시 중"},
      {{false, {}}, "VARNOK — 감시 꺼짐"},
      {{true, {"국민은행", "정부24"}}, "VARNOK — 감시 중\n실행 중: 국민은행, 정부24"},
      // A name that is too long alone is cut, and the others are counted: the first line and
      // "실행 중: " take 20 units (21 with "꺼짐"), the ellipsis 1, " 외 1곳" 5.
      {{true, {longName, "b"}},
       "VARNOK — 감시 중\n실행 중: " + std::string(127 - 20 - 1 - 5, 'x') + "… 외 1곳"},
      {{false, {longName}}, "VARNOK — 감시 꺼짐\n실행 중: " + std::string(127 - 21 - 1, 'x') + "…"},
  };
  // The bound is checked on the produced text itself, so a case whose expected string were wrong
  // could not hide a tooltip that is too long.
  for (const Case& c : cases) {
    EXPECT_EQ(trayTooltip(c.status), c.tip);
    EXPECT_LE(utf16Units(trayTooltip(c.status)), kTooltipUnits);
  }

  // Many sites: whole names while they fit, then how many were left out.
  trayStatus many{true, {}};
  // Thirty names of the form "은행0" to "은행29" are far more than fit, so the tooltip must stop at a
  // whole name and add a count of the rest.
  for (int i = 0; i < 30; ++i) many.runningSites.push_back("은행" + std::to_string(i));
  std::string tip = trayTooltip(many);
  EXPECT_LE(utf16Units(tip), kTooltipUnits);
  // rfind finds the last " 외 ", which starts the count suffix; none of the names holds that text.
  size_t more = tip.rfind(" 외 ");
  ASSERT_NE(more, std::string::npos) << tip;
  // Names shown are the commas plus one. This works because no generated name contains a comma.
  int shown = static_cast<int>(std::count(tip.begin(), tip.end(), ',')) + 1;
  EXPECT_EQ(tip.substr(more), " 외 " + std::to_string(30 - shown) + "곳");
  // The first names in order, and one name more would not have fitted beside its count.
  std::string names;
  for (int i = 0; i < shown; ++i) names += (i ? ", " : "") + many.runningSites[i];
  EXPECT_EQ(tip, "VARNOK — 감시 중\n실행 중: " + names + tip.substr(more));
  // Adding the next name, with its count lowered by one, goes over the limit. Together with the
  // match above, this shows the names stop at the last one that fits.
  std::string longer = "VARNOK — 감시 중\n실행 중: " + names + ", " + many.runningSites[shown] +
                       " 외 " + std::to_string(30 - shown - 1) + "곳";
  EXPECT_GT(utf16Units(longer), kTooltipUnits);

  // Characters beyond the basic plane count twice and are never cut in half.
  trayStatus wide{true, {std::string()}};
  // Eighty four-byte emoji are 160 UTF-16 units in one name, well past the limit, so the name must
  // be cut.
  for (int i = 0; i < 80; ++i) wide.runningSites[0] += emoji;
  tip = trayTooltip(wide);
  const std::string head = "VARNOK — 감시 중\n실행 중: ";
  ASSERT_EQ(tip.compare(0, head.size(), head), 0) << tip;
  // The ellipsis "…" is three bytes in UTF-8, so the kept name is everything between the head and
  // those last three bytes.
  ASSERT_EQ(tip.substr(tip.size() - 3), "…");
  std::string kept = tip.substr(head.size(), tip.size() - head.size() - 3);
  // Each emoji is four bytes, so a length that is a multiple of 4 means no surrogate pair was
  // split.
  EXPECT_EQ(kept.size() % 4, 0u);                   // whole characters only
  // After the 20-unit head and the 1-unit ellipsis, 106 units remain, which is room for 53 emoji
  // at 2 units each.
  EXPECT_EQ(kept.size() / 4, (127u - 20 - 1) / 2);  // as many as fit
}

Win32_Process proc(const std::string& name) {
  Win32_Process p;
  p.Name = name;
  return p;
}

// The state follows acceptStop: "Running" when stoppable, "Stopped" otherwise. So svc(name, false)
// stands for a stopped service, both here and in scriptServices.
Win32_Service svc(const std::string& name, bool acceptStop) {
  Win32_Service s;
  s.Name = name;
  s.AcceptStop = acceptStop;
  s.State = acceptStop ? "Running" : "Stopped";
  return s;
}

// The site name comes first, then its programs, then its stoppable services, then the list ns that
// the "refusing" case fills.
oneTarget target(const std::string& site, std::vector<Win32_Process> p,
                 std::vector<Win32_Service> s = {}, std::vector<Win32_Service> ns = {}) {
  return {site, std::move(p), std::move(s), std::move(ns)};
}

// Against the live lists, "program" runs through plug.exe and "service" runs through PlugSvc.
// "stopped" has its program absent and its service live as Stopped, so it does not run. "refusing"
// lists only a service in the fourth list. Both profiles named "program" must give a single entry.
TEST(TrayStatus, ASiteRunsWhileOneOfItsProgramsOrStoppableServicesRuns) {
  OptList<oneTarget> targets = std::vector<oneTarget>{
      target("program", {proc("plug.exe")}),
      target("service", {}, {svc("PlugSvc", true)}),
      target("stopped", {proc("gone.exe")}, {svc("StoppedSvc", true)}),
      target("refusing", {}, {}, {svc("Refusing", false)}),  // never stoppable: not VARNOK's
      target("program", {}),                                 // a second profile of the name
  };
  std::vector<std::string> sites =
      sitesRunning(targets, {proc("plug.exe")},
                   {svc("PlugSvc", true), svc("StoppedSvc", false), svc("Refusing", false)});
  // The result keeps profile order and names a site only once, even though two profiles share the
  // name "program".
  EXPECT_EQ(sites, (std::vector<std::string>{"program", "service"}));
  EXPECT_EQ(trayIconId({true, sites}), kRunningIconId);
  EXPECT_EQ(trayIconId({true, {}}), kIdleIconId);
  // With no profile list at all, nothing is reported running, even though plug.exe is live.
  EXPECT_TRUE(sitesRunning(std::nullopt, {proc("plug.exe")}, {}).empty());
}

// A listed service makes its site run by its state, and only while it accepts stop.
TEST(TrayStatus, AServiceRunsByItsStateNotByTheControlsItLists) {
  struct Case {
    const char* state;
    bool acceptStop;
    bool runs;
  };
  // Only Running, Start Pending, Paused and the two other pending states count as running, and
  // only while the service accepts stop. Stop Pending, Stopped, Unknown and an empty state never
  // count.
  const Case cases[] = {
      {"Running", true, true},       {"Stopped", true, false},
      {"Running", false, false},     {"Start Pending", true, true},
      {"Stop Pending", true, false}, {"Paused", true, true},
      {"Pause Pending", true, true}, {"Continue Pending", true, true},
      {"Unknown", true, false},      {"", true, false},
  };
  OptList<oneTarget> targets = std::vector<oneTarget>{target("bank", {}, {svc("PlugSvc", true)})};
  for (const Case& c : cases) {
    // svc sets the state from acceptStop, so the case's own state is written over it on the next
    // line.
    Win32_Service live = svc("PlugSvc", c.acceptStop);
    live.State = c.state;
    std::vector<std::string> sites = sitesRunning(targets, {}, {live});
    EXPECT_EQ(sites, c.runs ? std::vector<std::string>{"bank"} : std::vector<std::string>{})
        << c.state << " " << c.acceptStop;
    EXPECT_EQ(trayIconId({true, sites}), c.runs ? kRunningIconId : kIdleIconId) << c.state;
  }
}

// The machine: services as the inventory and the service manager both see them.
void scriptServices(const std::vector<Win32_Service>& services) {
  {
    // The inventory is scripted under its own mutex. An empty process list goes in first, so no
    // program of any profile appears running, and then one row per service.
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().processes.emplace();
    port::fakeSystemInventory().services.emplace();
    for (const auto& s : services)
      port::fakeSystemInventory().services->push_back(
          {0, s.AcceptStop, s.Name, s.Name, "C:\\Plug\\svc.exe", s.State, "Manual", ""});
  }
  mutexLock l(port::fakeServices().mu);
  port::fakeServices().unscriptedExist = false;
  port::fakeServices().services.clear();
  for (const auto& s : services) {
    port::FakeService f;
    // Only "Running" becomes running in the fake service manager. Every other state, pending ones
    // included, is scripted as stopped there.
    f.state = s.State == "Running" ? ServiceState::running : ServiceState::stopped;
    f.acceptsStop = s.AcceptStop;
    port::fakeServices().services[s.Name] = f;
  }
}

// A service that reported SERVICE_STOPPED and kept SERVICE_ACCEPT_STOP among its controls.
Win32_Service stoppedKeepingStop(const std::string& name) {
  // svc(name, true) would give "Running". Setting State afterwards leaves AcceptStop true while
  // the service is stopped.
  Win32_Service s = svc(name, true);
  s.State = "Stopped";
  return s;
}

// Each test gets fresh fake windows, a config with UseWinNoti on so that passes post the notices
// some tests read, and one profile, "bank", with the stoppable service PlugSvc.
class TrayTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    port::resetFakeWindows();
    varnokConfig c = defaultConfig();
    c.UseWinNoti = true;
    appConfig.store(c);
    parts().profiles.setProfiles(
        std::vector<oneTarget>{target("bank", {}, {svc("PlugSvc", true)})});
  }
  // The watcher is cleared so that the static watcher of one test is not called by passes in later
  // tests.
  void TearDown() override {
    parts().passes.watch().set(nullptr);
    AppTest::TearDown();
  }
  std::vector<std::string> noticeTitles() {
    std::vector<std::string> t;
    {
      recursiveLock held(fakeOs().mu);
      for (const auto& n : fakeOs().notices) t.push_back(n.title);
    }
    return t;
  }
  // Looks for an exact entry such as "stop PlugSvc" in the fake service manager's call log.
  bool called(const std::string& call) {
    auto calls = port::fakeServiceCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

TEST_F(TrayTest, MenuKeepsTheFirstFourRowsAndAddsTheirOwnAfterASeparator) {
  buildTrayMenu();
  using Row = std::pair<std::string, uint32_t>;
  recursiveLock held(fakeOs().mu);
  // The row IDs run from 0x8400 to 0x8407 without gaps. The rows with empty text are the two
  // separators.
  EXPECT_EQ(fakeOs().trayMenu, (std::vector<Row>{{"Quillo's VARNOK", 0x8400},
                                                 {"", 0x8401},
                                                 {"관리페이지 열기", 0x8402},
                                                 {"종료", 0x8403},
                                                 {"", 0x8404},
                                                 {"전체 정지", 0x8405},
                                                 {"전체 시작", 0x8406},
                                                 {"브라우저 감시", 0x8407}}));
}

TEST_F(TrayTest, AllStopAndAllStartRunThePassesWithTheirNoticesAndTellTheWatcher) {
  // Both told and the watcher are static because the watcher's address is kept by the watch after
  // this scope ends. A capture-less lambda can reach the static counter.
  static int told;
  told = 0;
  static const stateWatcher watcher = [] { ++told; };
  parts().passes.watch().set(&watcher);
  scriptServices({svc("PlugSvc", true)});
  runTrayCommand(parts(), kAllStopCommandId);
  EXPECT_TRUE(called("stop PlugSvc"));
  EXPECT_EQ(noticeTitles(), std::vector<std::string>{"플러그인 정지"});
  EXPECT_EQ(told, 1);

  // svc(..., false) scripts PlugSvc as stopped, so the start pass has something to start.
  scriptServices({svc("PlugSvc", false)});
  runTrayCommand(parts(), kAllStartCommandId);
  EXPECT_TRUE(called("start PlugSvc"));
  EXPECT_EQ(noticeTitles(), (std::vector<std::string>{"플러그인 정지", "플러그인 실행"}));
  EXPECT_EQ(told, 2);
}

TEST_F(TrayTest, BrowserWatchingTurnsOverAndIsSavedWholeAndTheCheckMarkFollows) {
  // Opening the menu sets the check marks from the config. At first, browser watching must be
  // shown unchecked.
  onTrayMenuOpening();
  {
    mutexLock held(port::fakeWindows().mu);
    EXPECT_EQ(port::fakeWindows().menuChecks[kDetectWebCommandId], false);
  }
  runTrayCommand(parts(), kDetectWebCommandId);
  EXPECT_TRUE(appConfig.DetectWeb);
  onTrayMenuOpening();
  {
    mutexLock held(port::fakeWindows().mu);
    EXPECT_EQ(port::fakeWindows().menuChecks[kDetectWebCommandId], true);
  }
  // The file holds every setting, as the page's check box saves them.
  varnokConfig saved = appConfig.load();
  varnokConfig expected = defaultConfig();
  expected.UseWinNoti = true;
  expected.DetectWeb = true;
  EXPECT_EQ(saved, expected);
  runTrayCommand(parts(), kDetectWebCommandId);
  EXPECT_FALSE(appConfig.DetectWeb);
  EXPECT_FALSE(appConfig.load().DetectWeb);
}

TEST_F(TrayTest, RefreshShowsTheRunningSitesOnTheIcon) {
  scriptServices({svc("PlugSvc", true)});
  refreshTray(parts());
  scriptServices({svc("PlugSvc", false)});
  appConfig.store(varnokConfig{});
  // The second refresh runs after PlugSvc is scripted stopped and the config is replaced by a
  // default-constructed one, so the icon goes idle and the running-site line goes away.
  refreshTray(parts());
  using Update = std::pair<int, std::string>;
  mutexLock held(port::fakeWindows().mu);
  EXPECT_EQ(port::fakeWindows().trayUpdates,
            (std::vector<Update>{{kRunningIconId, "VARNOK — 감시 꺼짐\n실행 중: bank"},
                                 {kIdleIconId, "VARNOK — 감시 꺼짐"}}));
}

TEST_F(TrayTest, DoubleClickOpensThePageAsTheUser) {
  // The page URL is built from localPort, so setting it fixes the expected command line.
  localPort = 41234;
  onTrayDoubleClick();
  recursiveLock held(fakeOs().mu);
  ASSERT_EQ(fakeOs().launches.size(), 1u);
  EXPECT_EQ(fakeOs().launches[0].commandLine,
            "C:\\Windows\\system32\\cmd.exe /C start http://127.0.0.1:41234");
  EXPECT_TRUE(fakeOs().launches[0].asDesktopUser);
}

// quitAsking ends the program through FakeExit, and this returns the exit status. If quitAsking
// returns normally, the program did not end, which is reported as -1.
int quitToEnd(programParts& parts) {
  try {
    quitAsking(parts);
  } catch (const port::FakeExit& e) {
    return e.status;
  }
  return -1;  // returned: another quit was asking
}

TEST_F(TrayTest, QuitAsksWithYesAsDefaultAndStartsThePlugInsUnlessTheAnswerIsNo) {
  struct Case {
    std::optional<port::YesNoAnswer> answer;
    bool started;
  };
  // A box that times out counts as the default answer, Yes. Only an explicit No leaves the
  // plug-ins stopped.
  const Case cases[] = {
      {port::YesNoAnswer::yes, true},
      {port::YesNoAnswer::timedOut, true},  // nobody answered: the default
      {port::YesNoAnswer::no, false},
  };
  for (const Case& c : cases) {
    // The fake OS is reset in every case, so each case sees exactly one yes/no box and only its
    // own service calls.
    port::resetFakeOs();
    {
      recursiveLock held(fakeOs().mu);
      fakeOs().yesNoAnswer = c.answer;
    }
    // PlugSvc is scripted stopped, so a start at quit shows up as a "start PlugSvc" call.
    scriptServices({svc("PlugSvc", false)});
    EXPECT_EQ(quitToEnd(parts()), 0);
    {
      recursiveLock held(fakeOs().mu);
      ASSERT_EQ(fakeOs().yesNoBoxes.size(), 1u);
      EXPECT_TRUE(fakeOs().yesNoBoxes[0].defaultYes);
      EXPECT_EQ(fakeOs().yesNoBoxes[0].caption, "VARNOK 종료");
      EXPECT_EQ(fakeOs().yesNoBoxes[0].timeout, kQuitAskTimeout);
    }
    EXPECT_EQ(called("start PlugSvc"), c.started);
  }
}

// Although AcceptStop stays set, the Stopped state makes the tray show idle with no site line.
// Quitting with Yes still starts the service, and it reads running afterwards.
TEST_F(TrayTest, AStoppedServiceThatKeepsItsStopControlIsShownStoppedAndStartedAtQuit) {
  scriptServices({stoppedKeepingStop("PlugSvc")});
  appConfig.store(varnokConfig{});
  refreshTray(parts());
  using Update = std::pair<int, std::string>;
  {
    mutexLock held(port::fakeWindows().mu);
    EXPECT_EQ(port::fakeWindows().trayUpdates,
              (std::vector<Update>{{kIdleIconId, "VARNOK — 감시 꺼짐"}}));
  }

  {
    recursiveLock held(fakeOs().mu);
    fakeOs().yesNoAnswer = port::YesNoAnswer::yes;
  }
  EXPECT_EQ(quitToEnd(parts()), 0);
  EXPECT_TRUE(called("start PlugSvc"));
  EXPECT_EQ(port::serviceStatus("PlugSvc").state, ServiceState::running);
}

TEST_F(TrayTest, ASecondQuitWhileTheQuestionIsOpenDoesNothing) {
  {
    recursiveLock held(fakeOs().mu);
    // With no answer scripted, the first box blocks until answerFakeYesNo supplies one.
    fakeOs().yesNoAnswer.reset();  // the box stays open until answered
  }
  scriptServices({svc("PlugSvc", false)});
  // The first quit runs on its own thread because it stays inside its open question.
  std::thread first([this] { quitToEnd(parts()); });
  // Waiting until the box is asked ensures that the second quit really overlaps the open question
  // instead of racing ahead of it.
  ASSERT_TRUE(port::waitFakeYesNoAsked(1, std::chrono::seconds(5)));
  EXPECT_EQ(quitToEnd(parts()), -1);
  // Answering No releases the first thread without starting anything, so join can return.
  EXPECT_TRUE(port::answerFakeYesNo(port::YesNoAnswer::no, std::chrono::seconds(5)));
  first.join();
  recursiveLock held(fakeOs().mu);
  // The second quit must not have opened a box of its own.
  EXPECT_EQ(fakeOs().yesNoBoxes.size(), 1u);
}

TEST_F(TrayTest, StartAllRunsOneStartPassOnlyWhenNoVarnokRuns) {
  writeFile(
      "varnok.json",
      R"({"Targets":[{"SiteName":"bank","Service":[{"Name":"PlugSvc","AcceptStop":true}]}]})");
  const std::vector<std::string> args = {"C:\\Apps\\VARNOK.exe", "--start-all"};
  EXPECT_TRUE(asksStartAll(args));
  EXPECT_FALSE(asksStartAll({"C:\\Apps\\VARNOK.exe", "--quit"}));
  scriptServices({svc("PlugSvc", false)});

  // A third argument, "x", makes --start-all refuse before anything else is checked.
  EXPECT_EQ(runStartAll({args[0], args[1], "x"}), kStartAllRefused);
  {
    recursiveLock held(fakeOs().mu);
    // An existing mutex stands for a running copy, so start-all reports it and starts nothing.
    fakeOs().mutexExists = true;
  }
  EXPECT_EQ(runStartAll(args), kStartAllRunning);
  EXPECT_FALSE(called("start PlugSvc"));
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().mutexExists = false;
  }
  EXPECT_EQ(runStartAll(args), kStartAllDone);
  EXPECT_TRUE(called("start PlugSvc"));
  recursiveLock held(fakeOs().mu);
  // Start-all never touches the tray.
  EXPECT_TRUE(fakeOs().trayCalls.empty());  // no icon
}

// --- The first start, through the whole start-up.

int runStartup(programParts& parts, const startupTasks& tasks) {
  // An exit through FakeExit is mapped to 1000 plus its status, so a status-0 exit (1000) stays
  // distinct from runVarnok returning 0.
  try {
    return runVarnok({"C:\\Apps\\VARNOK.exe"}, tasks, parts);
  } catch (const port::FakeExit& e) {
    return 1000 + e.status;
  }
}

TEST(FirstStart, OpensThePageOnlyWithoutAProfileFileAndWhenTheSettingDoesNotOpenIt) {
  EXPECT_TRUE(opensPageAtFirstStart(false, false));
  EXPECT_FALSE(opensPageAtFirstStart(true, false));
  EXPECT_FALSE(opensPageAtFirstStart(false, true));  // BootOpenWeb opens it anyway
}

// The first run, with no varnok.json, opens the page once as the desktop user and writes the file.
// The second run, after resetting the fake OS, re-scripts the library and cmd.exe and must launch
// nothing, because the file now exists.
TEST_F(TrayTest, FirstStartOpensThePageOnceAndRemembersItInTheProfileFile) {
  std::filesystem::remove("varnok.json");
  startupTasks tasks;
  tasks.greetFirstStart = true;
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().loopResult = "end";
  }
  // loopResult "end" ends the message loop, and the expected 1000 means the run exited through
  // FakeExit with status 0.
  EXPECT_EQ(runStartup(parts(), tasks), 1000);
  {
    recursiveLock held(fakeOs().mu);
    ASSERT_EQ(fakeOs().launches.size(), 1u);
    EXPECT_EQ(
        fakeOs().launches[0].commandLine,
        "C:\\Windows\\system32\\cmd.exe /C start http://127.0.0.1:" + std::to_string(localPort));
    EXPECT_TRUE(fakeOs().launches[0].asDesktopUser);
  }
  EXPECT_TRUE(std::filesystem::exists("varnok.json"));

  port::resetFakeOs();
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().libraries["C:\\Apps\\ProcessEvent.dll"] = {"InitProcessEvent", "DestroyProcessEvent"};
    fakeOs().existingFiles.push_back("C:\\Windows\\system32\\cmd.exe");
    fakeOs().loopResult = "end";
  }
  EXPECT_EQ(runStartup(parts(), tasks), 1000);
  recursiveLock held(fakeOs().mu);
  EXPECT_TRUE(fakeOs().launches.empty());
}

// With the mutex present, start-up hands over to secondStart exactly once and returns 0, with no
// tray icon and no launch.
TEST_F(TrayTest, SecondStartAsksTheRunningCopyAndEndsWithZero) {
  startupTasks tasks;
  int asked = 0;
  tasks.secondStart = [&] { ++asked; };
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().mutexExists = true;
  }
  EXPECT_EQ(runStartup(parts(), tasks), 0);
  EXPECT_EQ(asked, 1);
  recursiveLock held(fakeOs().mu);
  EXPECT_TRUE(fakeOs().trayCalls.empty());
  EXPECT_TRUE(fakeOs().launches.empty());  // the running copy opens its page, not this one
}

// --- A second start over stand-ins of the desktop's tray windows.

struct Desktop {
  std::string own = "C:\\Apps\\VARNOK.exe";
  std::vector<port::TrayWindow> windows;
  std::map<uint32_t, std::string> images;  // pid -> executable
  // An entry here changes the pid that a window reports when it is asked again, as if the window
  // had changed owner after the scan.
  std::map<uintptr_t, uint32_t> ownerNow;  // window -> pid now (default: as found)
  std::vector<uint32_t> unopenable;
  std::vector<std::pair<uintptr_t, uint32_t>> posted;
  std::vector<uintptr_t> closed;

  // The fake handles are pid + 1000. processImagePath turns a handle back into its pid to look up
  // the image. A pid in unopenable gets handle 0 and an error. samePath compares paths without
  // regard to case.
  quitSystem system() {
    quitSystem sys;
    sys.exePath = [this] { return port::PathResult{own, std::nullopt}; };
    sys.trayWindows = [this] { return windows; };
    sys.windowProcessId = [this](uintptr_t w) {
      if (ownerNow.count(w)) return ownerNow[w];
      for (const auto& t : windows)
        if (t.window == w) return t.pid;
      return 0u;
    };
    sys.openProcess = [this](uint32_t pid) {
      if (std::find(unopenable.begin(), unopenable.end(), pid) != unopenable.end())
        return port::OpenedProcess{0, "access denied"};
      return port::OpenedProcess{pid + 1000u, std::nullopt};
    };
    sys.closeProcess = [this](uintptr_t h) { closed.push_back(h); };
    sys.processImagePath = [this](uintptr_t h) {
      // A pid missing from images yields an empty path through map operator[].
      return port::PathResult{images[static_cast<uint32_t>(h - 1000)], std::nullopt};
    };
    sys.postTrayCommand = [this](uintptr_t w, uint32_t id) -> Error {
      posted.emplace_back(w, id);
      return std::nullopt;
    };
    sys.samePath = [](const std::string& a, const std::string& b) {
      std::string x = a, y = b;
      std::transform(x.begin(), x.end(), x.begin(), ::tolower);
      std::transform(y.begin(), y.end(), y.begin(), ::tolower);
      return x == y;
    };
    return sys;
  }
};

TEST(SecondStart, AsksItsOwnCopyFirstAndOtherwiseNamesTheCopyOfAnotherFolder) {
  using Posted = std::vector<std::pair<uintptr_t, uint32_t>>;
  {
    Desktop d;
    d.windows = {{11, 1}, {12, 2}};
    d.images = {{1, "D:\\Portable\\VARNOK.exe"}, {2, "c:\\apps\\varnok.exe"}};
    // Window 12's image differs from own only in case, so samePath matches it and only window 12
    // is posted. Both processes were opened, and both handles are closed.
    secondStartOutcome out = openRunningPage(d.system());
    EXPECT_TRUE(out.ownCopy);
    EXPECT_EQ(d.posted, (Posted{{12, kOpenPageCommandId}}));
    EXPECT_EQ(d.closed.size(), 2u);  // every process opened is closed
  }
  {
    Desktop d;  // only a copy of another folder runs, beside a window whose owner changed
    d.windows = {{11, 1}, {13, 3}, {14, 4}};
    d.images = {
        {1, "D:\\Portable\\VARNOK.exe"}, {3, "C:\\Apps\\VARNOK.exe"}, {4, "E:\\x\\VARNOK.exe"}};
    // Window 13 was found with pid 3, whose image is own's path, but it now reports pid 99. pid 4
    // cannot be opened. That leaves only window 11 to be asked, as a copy from another folder.
    d.ownerNow[13] = 99;
    d.unopenable = {4};
    secondStartOutcome out = openRunningPage(d.system());
    EXPECT_FALSE(out.ownCopy);
    EXPECT_EQ(out.asked, 1);
    EXPECT_EQ(out.copyPath, "D:\\Portable\\VARNOK.exe");
    EXPECT_EQ(d.posted, (Posted{{11, kOpenPageCommandId}}));
    // The text shown for a copy from another folder must name that copy's path.
    EXPECT_NE(otherCopyText(out.copyPath).find("D:\\Portable\\VARNOK.exe"), std::string::npos);
  }
  {
    Desktop d;  // nothing to ask: the running copy has no tray window (yet)
    secondStartOutcome out = openRunningPage(d.system());
    EXPECT_EQ(out.asked, 0);
    EXPECT_TRUE(d.posted.empty());
  }
}

}  // namespace
}  // namespace varnok
