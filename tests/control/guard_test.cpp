#include "control/guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/fake/fake_os.h"

namespace varnok {
namespace {

using port::fakeOs;

const std::string kWin = "C:\\Windows";

TEST(GuardPathTest, InsideTheWindowsFolderAsWindowsComparesPaths) {
  struct Case {
    std::string path;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"C:\\Windows\\system32\\svchost.exe", true},
      {"c:\\WINDOWS\\System32\\SVCHOST.EXE", true},
      {"C:/Windows/explorer.exe", true},
      {"C:\\Windows\\\\system32\\\\dllhost.exe", true},
      {"\"C:\\Windows\\system32\\msiexec.exe\"", true},
      {"%SystemRoot%\\system32\\svchost.exe", true},
      {"%windir%\\explorer.exe", true},
      {"%WINDIR%\\System32\\conhost.exe", true},
      {"\\SystemRoot\\System32\\smss.exe", true},
      {"\\??\\C:\\Windows\\system32\\csrss.exe", true},
      {"\\\\?\\C:\\Windows\\system32\\wbem\\WmiPrvSE.exe", true},
      {"\\\\?\\c:/windows/explorer.exe", true},
      {"system32\\DriverStore\\x.exe", true},
      {"\\Windows\\explorer.exe", true},
      {"C:\\Windows.\\explorer.exe", true},  // a segment's one trailing period goes
      {"C:\\Windows\\system32\\.\\svchost.exe", true},
      {"C:\\Program Files\\..\\Windows\\system32\\x.exe", true},
      {"C:\\Windows\\explorer.exe.", true},
      // Not inside it.
      {"C:\\Windows", false},
      {"C:\\Windows\\", false},
      {"C:\\WindowsApps2\\x.exe", false},
      {"C:\\Windows.old\\Windows\\explorer.exe", false},  // an earlier installation's copy
      {"C:\\Windows..\\x.exe", false},
      {"C:\\Windows\\..\\Plug\\x.exe", false},
      {"C:\\Windows\\system32\\..\\..\\Plug\\x.exe", false},
      {"D:\\Windows\\explorer.exe", false},
      {"C:\\Program Files\\Vendor\\plug.exe", false},
      {"C:\\Users\\me\\Windows\\x.exe", false},
      {"\\\\server\\share\\Windows\\x.exe", false},
      {"\\\\?\\UNC\\server\\C$\\Windows\\x.exe", false},
      {"C:Windows\\x.exe", false},
      {"explorer.exe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(insideWindowsFolder(kWin, c.path), c.inside) << c.path;
  // The folder as the system names it, in any case and with a trailing separator.
  EXPECT_TRUE(insideWindowsFolder("c:\\windows\\", "C:\\WINDOWS\\x.exe"));
  EXPECT_TRUE(insideWindowsFolder("D:\\WINNT", "%SystemRoot%\\system32\\x.exe"));
  EXPECT_FALSE(insideWindowsFolder("D:\\WINNT", "C:\\Windows\\system32\\x.exe"));
  EXPECT_FALSE(insideWindowsFolder("", "C:\\Windows\\x.exe"));
}

TEST(GuardPathTest, ProgramTextOfACommandLine) {
  EXPECT_EQ(programText("C:\\Windows\\system32\\svchost.exe -k netsvcs -p"),
            "C:\\Windows\\system32\\svchost.exe");
  EXPECT_EQ(programText("\"C:\\Program Files\\Vendor\\svc.exe\" /run"),
            "C:\\Program Files\\Vendor\\svc.exe");
  EXPECT_EQ(programText("C:\\Program Files\\Vendor\\svc.exe /run"),
            "C:\\Program Files\\Vendor\\svc.exe");
  EXPECT_EQ(programText("C:\\Plug\\my.exe.tools\\a.EXE x"), "C:\\Plug\\my.exe.tools\\a.EXE");
  EXPECT_EQ(programText("C:\\Windows\\system32\\cmd /c x"), "C:\\Windows\\system32\\cmd");
  EXPECT_EQ(programText("  svchost.exe -k x"), "svchost.exe");
  EXPECT_EQ(programText(""), "");
}

guardBasis basisOf(std::string windowsDir) {
  guardBasis b;
  b.windowsDir = std::move(windowsDir);
  b.selfPid = 4242;
  b.selfPath = "C:\\Apps\\VARNOK.exe";
  b.selfCreated = 1000;
  return b;
}

// A process as the table and the inventory give it.
processFacts proc(std::string name, std::string path = "", uint32_t pid = 100, uint32_t parent = 1,
                  uint64_t created = 2000) {
  return {std::move(name), std::move(path), pid, parent, created};
}

TEST(GuardRuleTest, ProcessesThatAreNeverAPlugIn) {
  guardBasis basis = basisOf(kWin);
  struct Case {
    const char* what;
    processFacts p;
    guardReason capture, pass;
  };
  using R = guardReason;
  const std::vector<Case> cases = {
      {"Edge", proc("msedge.exe", "C:\\Program Files (x86)\\Microsoft\\Edge\\msedge.exe"),
       R::browser, R::browser},
      {"a browser in upper case", proc("WHALE.EXE"), R::browser, R::browser},
      {"Opera without a path", proc("opera.exe"), R::browser, R::browser},
      {"a browser by its file", proc("b.exe", "C:\\Brave\\brave.exe"), R::browser, R::browser},
      {"VARNOK's process", proc("x.exe", "", 4242), R::varnok, R::varnok},
      {"VARNOK's image name", proc("varnok.EXE", "D:\\Other\\VARNOK.exe"), R::varnok, R::varnok},
      {"VARNOK's child", proc("plug.exe", "C:\\Plug\\plug.exe", 300, 4242, 1500), R::varnok,
       R::none},
      {"a Windows program that VARNOK started",
       proc("conhost.exe", "C:\\Windows\\System32\\conhost.exe", 301, 4242, 1500), R::windows,
       R::windows},
      {"older than VARNOK: its parent id was reused",
       proc("plug.exe", "C:\\Plug\\plug.exe", 300, 4242, 900), R::none, R::none},
      {"explorer", proc("explorer.exe", "C:\\Windows\\explorer.exe"), R::windows, R::windows},
      {"a Windows helper", proc("dllhost.exe", "C:\\Windows\\System32\\dllhost.exe"), R::windows,
       R::windows},
      {"a core name without a path", proc("WmiPrvSE.exe"), R::windows, R::windows},
      {"msiexec in any case without a path", proc("MSIEXEC.EXE"), R::windows, R::windows},
      {"Defender outside the Windows folder",
       proc("MsMpEng.exe",
            "C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18\\MsMpEng.exe"),
       R::windows, R::windows},
      {"a plug-in", proc("veraport.exe", "C:\\Program Files\\Wizvera\\veraport.exe"), R::none,
       R::none},
      {"a plug-in without a path", proc("nosstarter.exe"), R::none, R::none},
      {"a plug-in named like a Windows program elsewhere",
       proc("conhost.exe", "C:\\Plug\\conhost.exe"), R::none, R::none},
      {"a plug-in in a folder named like Windows", proc("x.exe", "C:\\Windows.old\\x.exe"), R::none,
       R::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processGuard(basis, c.p, guardUse::capture), c.capture) << c.what;
    EXPECT_EQ(processGuard(basis, c.p, guardUse::pass), c.pass) << c.what;
  }
  // Without the system's folder, paths cannot tell: the core names still do.
  guardBasis blind = basisOf("");
  EXPECT_EQ(processGuard(blind, proc("dwm.exe", "C:\\Windows\\dwm.exe"), guardUse::pass),
            guardReason::windows);
  EXPECT_EQ(processGuard(blind, proc("plug.exe", "C:\\Windows\\plug.exe"), guardUse::pass),
            guardReason::none);
}

TEST(GuardRuleTest, ServicesOfWindowsOwn) {
  guardBasis basis = basisOf(kWin);
  struct Case {
    std::string name, path;
    guardReason why;
  };
  using R = guardReason;
  const std::vector<Case> cases = {
      {"PlugPlay", "C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p", R::windows},
      {"Spooler", "C:\\WINDOWS\\System32\\spoolsv.exe", R::windows},
      {"x", "%SystemRoot%\\system32\\svchost.exe -k netsvcs", R::windows},
      {"y", "svchost.exe -k netsvcs", R::windows},  // no folder: the core name decides
      {"WinDefend", "", R::windows},
      {"windefend", "C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18\\MsMpEng.exe",
       R::windows},
      {"Other", "\"C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18\\NisSrv.exe\"",
       R::windows},
      {"AhnLab Safe Transaction", "C:\\Program Files\\AhnLab\\Safe Transaction\\asdsvc.exe",
       R::none},
      {"IPinside", "C:\\Program Files (x86)\\IPinside\\I3GSvcManager.exe /service", R::none},
      {"veraport", "", R::none},
      {"z", "C:\\Windows.old\\svc.exe", R::none},
      // Image paths stored with references, as the service manager hands them out.
      {"vendor", "\"%ProgramFiles%\\Vendor\\vsvc.exe\" /run", R::none},
      {"vendor32", "%ProgramFiles(x86)%\\Vendor\\vsvc.exe", R::none},
      {"w", "%windir%\\system32\\svchost.exe -k x", R::windows},
      {"d", "%ProgramData%\\..\\Windows\\system32\\evil.exe", R::windows},
  };
  {
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().env = {{"ProgramFiles", "C:\\Program Files"},
                          {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                          {"ProgramData", "C:\\ProgramData"}};
  }
  for (const Case& c : cases) EXPECT_EQ(serviceGuard(basis, c.name, c.path), c.why) << c.name;
  recursiveLock held(port::fakeOs().mu);
  port::fakeOs().env.clear();
}

// The live view over the in-memory OS: the process table gives paths and parents to the
// inventory's processes by id.
class GuardViewTest : public ::testing::Test {
 protected:
  void SetUp() override { port::resetFakeOs(); }
  static Win32_Process live(uint32_t pid, std::string name) {
    Win32_Process p;
    p.ProcessId = pid;
    p.Name = std::move(name);
    return p;
  }
  static Win32_Service service(std::string name, std::string path, uint32_t pid = 0) {
    Win32_Service s;
    s.Name = std::move(name);
    s.PathName = std::move(path);
    s.ProcessId = pid;
    s.AcceptStop = true;
    return s;
  }
};

TEST_F(GuardViewTest, JoinsTheTableAndJudgesNamesAsTaskkillMatchesThem) {
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().processId = 50;
    fakeOs().processRows = {
        {50, 1, "VARNOK.exe", "C:\\Apps\\VARNOK.exe", 1000},
        {60, 50, "child.exe", "C:\\Plug\\child.exe", 1100},
        {70, 1, "WmiPrvSE.exe", "C:\\Windows\\System32\\wbem\\WmiPrvSE.exe", 500},
        {71, 1, "shared.exe", "C:\\Windows\\System32\\shared.exe", 500},
        {72, 1, "shared.exe", "C:\\Plug\\shared.exe", 500},
        {80, 1, "late.exe", "C:\\Windows\\late.exe", 1200},  // the inventory missed it
        {90, 1, "other.exe", "C:\\Windows\\other.exe", 1200},
    };
  }
  // Pid 90 was reused by another image since the table was read.
  std::vector<Win32_Process> inventory = {live(50, "VARNOK.exe"),   live(60, "child.exe"),
                                          live(70, "WmiPrvSE.exe"), live(71, "shared.exe"),
                                          live(72, "shared.exe"),   live(90, "plug.exe")};
  std::vector<Win32_Service> services = {
      service("PlugPlay", "C:\\Windows\\system32\\svchost.exe -k DcomLaunch -p"),
      service("PlugSvc", "C:\\Plug\\svc.exe"),
      service("NoPath", "", 70),  // its process's path stands in
  };
  guardView view = judgeLive(inventory, services);
  EXPECT_EQ(view.basis.windowsDir, "C:\\Windows");
  EXPECT_EQ(view.basis.selfCreated, 1000u);
  ASSERT_EQ(view.processes.size(), inventory.size());
  EXPECT_EQ(view.processes[1].parentPid, 50u);
  EXPECT_EQ(view.processes[5].path, "");  // not another image's path

  EXPECT_EQ(processGuard(view.basis, view.processes[1], guardUse::capture), guardReason::varnok);
  EXPECT_EQ(liveProcessGuard(view, "child.exe"), guardReason::none);
  EXPECT_EQ(liveProcessGuard(view, "VARNOK.EXE"), guardReason::varnok);
  EXPECT_EQ(liveProcessGuard(view, "wmiprvse.exe"), guardReason::windows);
  // One process of the name inside the Windows folder keeps the name from TASKKILL.
  EXPECT_EQ(liveProcessGuard(view, "Shared.exe"), guardReason::windows);
  EXPECT_EQ(liveProcessGuard(view, "late.exe"), guardReason::windows);
  EXPECT_EQ(liveProcessGuard(view, "plug.exe"), guardReason::none);
  EXPECT_EQ(liveProcessGuard(view, "gone.exe"), guardReason::none);

  EXPECT_EQ(serviceEntryGuard(view, service("PlugPlay", "C:\\Plug\\fake.exe")),
            guardReason::windows);  // the live program decides, not the stored one
  EXPECT_EQ(serviceEntryGuard(view, service("PlugSvc", "C:\\Windows\\x.exe")), guardReason::none);
  EXPECT_EQ(serviceEntryGuard(view, service("NoPath", "")), guardReason::windows);
  // Not installed here: the stored program and the name decide.
  EXPECT_EQ(serviceEntryGuard(view, service("Gone", "C:\\Windows\\system32\\svchost.exe -k x")),
            guardReason::windows);
  EXPECT_EQ(serviceEntryGuard(view, service("Gone", "C:\\Plug\\svc.exe")), guardReason::none);
  EXPECT_EQ(serviceEntryGuard(view, service("plugplay", "")), guardReason::none);  // exact name

  // Judged for what profiles list only: the others are neither judged nor asked for paths.
  oneTarget listed{"bank", std::vector<Win32_Process>{live(0, "SHARED.exe"), live(0, "child.exe")},
                   std::vector<Win32_Service>{service("PlugSvc", "")}, std::nullopt};
  guardView scoped = judgeLive(inventory, services, scopeOf(std::vector<oneTarget>{listed}));
  EXPECT_EQ(liveProcessGuard(scoped, "shared.exe"), guardReason::windows);
  EXPECT_EQ(liveProcessGuard(scoped, "WmiPrvSE.exe"), guardReason::none);
  EXPECT_EQ(scoped.processes[2].path, "");
  EXPECT_EQ(scoped.processes[1].path, "C:\\Plug\\child.exe");
  EXPECT_EQ(scoped.basis.selfCreated, 1000u);
  EXPECT_EQ(scoped.services.size(), 1u);
  EXPECT_EQ(serviceEntryGuard(scoped, service("PlugSvc", "")), guardReason::none);
}

TEST_F(GuardViewTest, StoredProgramEntriesByNameCommandLineAndTheFileAStartWouldRun) {
  {
    recursiveLock held(fakeOs().mu);
    fakeOs().searchPath = {{"cmd.exe", "C:\\Windows\\system32\\cmd.exe"}};
    fakeOs().existingFiles = {"C:\\Plug\\plug.exe"};
  }
  guardView view = judgeLive({}, {});
  struct Case {
    std::string name, commandLine;
    guardReason why;
  };
  using R = guardReason;
  const std::vector<Case> cases = {
      {"plug.exe", "C:\\Plug\\plug.exe -tray", R::none},
      {"plug.exe", "", R::none},
      {"msedge.exe", "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
       R::browser},
      {"plug.exe", "C:\\Chrome\\chrome.exe --app=x", R::browser},
      {"VARNOK.exe", "C:\\Apps\\VARNOK.exe", R::varnok},
      {"explorer.exe", "C:\\Windows\\explorer.exe", R::windows},
      {"plug.exe", "%windir%\\system32\\plug.exe", R::windows},
      {"explorer.exe", "", R::windows},  // no path: the core name
      {"conhost.exe", "C:\\Plug\\conhost.exe", R::none},
      {"tool.exe", "cmd.exe /c del x", R::windows},  // found along the search path
  };
  for (const Case& c : cases)
    EXPECT_EQ(processEntryGuard(view, {0, c.name, c.commandLine, "", ""}), c.why)
        << c.name << " " << c.commandLine;
}

}  // namespace
}  // namespace varnok
