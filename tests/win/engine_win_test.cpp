// Stop and start passes against the real facilities under Wine: a test service that accepts
// stop and one that refuses it, a service that depends on another, a plug-in program running
// twice, uninstallers found through the Uninstall key, and stored command lines in the forms
// plug-ins really have.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/tray_status.h"
#include "control/boot_hold.h"
#include "control/engine.h"
#include "control/inventory.h"
#include "control/service_state.h"
#include "port/desktop_user.h"
#include "port/process_memory.h"
#include "port/win/text_win.h"
#include "store/config.h"
#include "tests/win/service_start_type.h"
#include "tests/win/test_service_removal.h"
#include "web/handlers.h"

namespace varnok {
namespace {

namespace fs = std::filesystem;

std::wstring binDir() {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(L"VARNOK_TEST_BIN_DIR", buf, 1024);
  std::wstring dir = L"Z:" + std::wstring(buf, n);
  for (wchar_t& c : dir)
    if (c == L'/') c = L'\\';
  return dir;
}

int countProcesses(const std::wstring& image) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  int n = 0;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (_wcsicmp(e.szExeFile, image.c_str()) == 0) ++n;
  CloseHandle(snap);
  return n;
}

DWORD serviceState(const wchar_t* name) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = OpenServiceW(scm, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS st{};
  QueryServiceStatus(svc, &st);
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return st.dwCurrentState;
}

template <typename Cond>
bool waitFor(Cond cond, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (cond()) return true;
    Sleep(100);
  }
  return cond();
}

std::string readAll(const std::wstring& path) {
  std::ifstream in{fs::path(path), std::ios::binary};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "in <folder> show <n>" of every run of the test plug-in copied to path.
std::string starts(const std::wstring& exe) {
  return readAll(exe.substr(0, exe.size() - 4) + L".start");
}
std::string runs(const std::wstring& exe) {
  return readAll(exe.substr(0, exe.size() - 4) + L".runs");
}

void killAll(const wchar_t* image) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (_wcsicmp(e.szExeFile, image) != 0) continue;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID);
    TerminateProcess(p, 0);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
  CloseHandle(snap);
}

// Start passes start programs as the user at the desktop, and none in a session without a
// shell. Wine starts its shell (explorer.exe /desktop) only once a program of the session asks
// for the desktop window: asked for here, and waited for, so that these tests do not depend on
// an earlier test having made a window.
bool sessionHasShell() {
  GetDesktopWindow();
  return waitFor([] { return !port::desktopUser().err; });
}

class EngineWinTest : public ::testing::Test {
 protected:
  // The uninstallers that this test's stop passes started.
  uninstallerRecord uninstallers;

  void SetUp() override {
    ASSERT_TRUE(sessionHasShell());
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + L"varnok-engine-" + std::to_wstring(GetCurrentProcessId());
    svcDir_ = dir_ + L"\\Plugin Vendor";
    fs::create_directories(svcDir_);
    fs::copy_file(binDir() + L"\\varnok_test_service.exe", svcDir_ + L"\\vsvc.exe");
    fs::copy_file(binDir() + L"\\varnok_test_plugin.exe", dir_ + L"\\vplug.exe");
    fs::copy_file(binDir() + L"\\varnok_test_plugin.exe", dir_ + L"\\vplug_uninstall.exe");

    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
    install(kStoppable, L"\"" + svcDir_ + L"\\vsvc.exe\"");
    install(kRefusing, L"\"" + svcDir_ + L"\\vsvc.exe\" --refuse-stop");

    // The refusing service's vendor registered an uninstaller, in the 32-bit view.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    setString(key, L"DisplayName", L"Varnok test plug-in");
    setString(key, L"InstallLocation", svcDir_);
    setString(key, L"UninstallString", dir_ + L"\\vplug_uninstall.exe -remove");
    RegCloseKey(key);
  }

  void TearDown() override {
    for (const wchar_t* name : {kDependent, kStoppable, kRefusing, kKeepsStop}) {
      SC_HANDLE svc = OpenServiceW(scm_, name, SERVICE_ALL_ACCESS);
      if (!svc) continue;
      test::removeTestService(svc);
    }
    CloseServiceHandle(scm_);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPrefixUninstallKey, KEY_WOW64_32KEY, 0);
    for (const wchar_t* image : {L"vplug.exe", L"vwizard.exe", L"vhandoff.exe"}) killAll(image);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // dependsOn: the services it depends on, each ended by a NUL ("A\0B\0"), or empty.
  void install(const wchar_t* name, const std::wstring& binary,
               const std::wstring& dependsOn = {}) {
    std::wstring deps = dependsOn + L'\0';
    SC_HANDLE svc =
        CreateServiceW(scm_, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr,
                       dependsOn.empty() ? nullptr : deps.c_str(), nullptr, nullptr);
    ASSERT_NE(svc, nullptr) << GetLastError();
    // A fresh prefix may still hold the service database locked for a moment, and a first
    // start on a busy machine may miss the manager's start-up time-out.
    bool started = waitFor(
        [&] {
          if (StartServiceW(svc, 0, nullptr)) return true;
          DWORD e = GetLastError();
          return e != ERROR_SERVICE_DATABASE_LOCKED && e != ERROR_SERVICE_REQUEST_TIMEOUT;
        },
        60000);
    ASSERT_TRUE(started && serviceStateOrStart(svc)) << GetLastError();
    CloseServiceHandle(svc);
    ASSERT_TRUE(waitFor([&] { return serviceState(name) == SERVICE_RUNNING; }));
  }

  static bool serviceStateOrStart(SC_HANDLE svc) {
    SERVICE_STATUS st{};
    return QueryServiceStatus(svc, &st) &&
           (st.dwCurrentState == SERVICE_RUNNING || st.dwCurrentState == SERVICE_START_PENDING);
  }

  // An Uninstall entry in the 32-bit view, as the vendor's installer registered it.
  static void registerUninstaller(const wchar_t* keyPath, const std::wstring& location,
                                  const std::wstring& uninstallString) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    setString(key, L"InstallLocation", location);
    setString(key, L"UninstallString", uninstallString);
    RegCloseKey(key);
  }

  // The test plug-in copied to path.
  void plugin(const std::wstring& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(binDir() + L"\\varnok_test_plugin.exe", path);
  }

  // A profile whose one non-stoppable service is the refusing one.
  static OptList<oneTarget> refusingOnly() {
    oneTarget t;
    t.SiteName = "bank";
    Win32_Service refusing;
    refusing.Name = port::toUtf8(kRefusing);
    t.NsService = std::vector<Win32_Service>{refusing};
    return std::vector<oneTarget>{t};
  }

  static void removeOn() {
    varnokConfig c = defaultConfig();
    c.RemoveNSSvc = true;
    appConfig.store(c);
  }

  static void setString(HKEY key, const wchar_t* name, const std::wstring& v) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  }

  void startPlugin() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring exe = dir_ + L"\\vplug.exe";
    std::wstring line = L"\"" + exe + L"\" -first";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }

  oneTarget profile() {
    oneTarget t;
    t.SiteName = "bank";
    // Stored as the inventory lists it: quotes removed.
    t.Process = std::vector<Win32_Process>{
        {0, "vplug.exe", port::toUtf8(dir_) + "\\vplug.exe -tray", "", ""}};
    Win32_Service stoppable, refusing;
    stoppable.Name = port::toUtf8(kStoppable);
    stoppable.AcceptStop = true;
    refusing.Name = port::toUtf8(kRefusing);
    t.Service = std::vector<Win32_Service>{stoppable};
    t.NsService = std::vector<Win32_Service>{refusing};
    return t;
  }

  // A profile that lists the services of names, each as a stoppable one.
  static OptList<oneTarget> listing(std::initializer_list<const wchar_t*> names) {
    oneTarget t;
    t.SiteName = "bank";
    t.Service.emplace();
    for (const wchar_t* name : names) {
      Win32_Service s;
      s.Name = port::toUtf8(name);
      s.AcceptStop = true;
      t.Service->push_back(s);
    }
    return std::vector<oneTarget>{t};
  }

  static constexpr const wchar_t* kStoppable = L"VarnokTestStoppable";
  static constexpr const wchar_t* kDependent = L"VarnokTestDependent";
  static constexpr const wchar_t* kRefusing = L"VarnokTestRefusing";
  static constexpr const wchar_t* kKeepsStop = L"VarnokTestKeepsStop";
  static constexpr const wchar_t* kUninstallKey =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VarnokTestPlugin";
  // Enumerated before kUninstallKey: another product whose folder is a name prefix of the
  // service's folder.
  static constexpr const wchar_t* kPrefixUninstallKey =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VarnokTestPlugi";
  std::wstring dir_, svcDir_;
  SC_HANDLE scm_ = nullptr;
};

TEST_F(EngineWinTest, StopPassThenStartPass) {
  startPlugin();
  startPlugin();
  ASSERT_TRUE(waitFor([] { return countProcesses(L"vplug.exe") == 2; }));
  varnokConfig c = defaultConfig();
  c.RemoveNSSvc = true;
  appConfig.store(c);
  OptList<oneTarget> targets = std::vector<oneTarget>{profile()};

  processSvcStop(uninstallers, targets);
  EXPECT_EQ(serviceState(kStoppable), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(countProcesses(L"vplug.exe"), 0);  // every instance ended
  EXPECT_EQ(serviceState(kRefusing), static_cast<DWORD>(SERVICE_RUNNING));
  std::wstring uninstallRuns = dir_ + L"\\vplug_uninstall.runs";
  EXPECT_TRUE(waitFor([&] { return readAll(uninstallRuns) == "run [-remove]\n"; }))
      << readAll(uninstallRuns);

  processSvcStart(targets);
  EXPECT_EQ(serviceState(kStoppable), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(waitFor([] { return countProcesses(L"vplug.exe") == 1; }));
  EXPECT_TRUE(waitFor([&] {
    return readAll(dir_ + L"\\vplug.runs") == "run [-first]\nrun [-first]\nrun [-tray]\n";
  })) << readAll(dir_ + L"\\vplug.runs");

  // Everything runs now: a second start pass has nothing to do.
  processSvcStart(targets);
  Sleep(500);
  EXPECT_EQ(countProcesses(L"vplug.exe"), 1);
}

// A plug-in's two services, one depending on the other and taking a while to stop: both are
// stopped, the pass waiting for the stop-pending one, and both count; a start pass starts both.
// (Wine's service manager lists no dependents and lets a service stop while its dependents run,
// so the order of stopping, and a dependent that the profile does not list, show only on
// Windows; the unit tests cover them over the in-memory service manager.)
TEST_F(EngineWinTest, ServiceAndItsDependentStopAndStartAgain) {
  install(kDependent, L"\"" + svcDir_ + L"\\vsvc.exe\" --slow-stop 600",
          std::wstring(kStoppable) + L'\0');
  ULONGLONG began = GetTickCount64();
  EXPECT_EQ(runStopPass(uninstallers, listing({kStoppable, kDependent})), (passCounts{0, 2, 0}));
  ULONGLONG took = GetTickCount64() - began;
  EXPECT_EQ(serviceState(kDependent), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(serviceState(kStoppable), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_GE(took, 600u);  // waited for the dependent's stop-pending state
  EXPECT_EQ(serviceState(kRefusing), static_cast<DWORD>(SERVICE_RUNNING));

  EXPECT_EQ(runStartPass(listing({kStoppable, kDependent})), (passCounts{0, 2, 0}));
  EXPECT_EQ(serviceState(kStoppable), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(serviceState(kDependent), static_cast<DWORD>(SERVICE_RUNNING));
  // Both run: nothing more to start, nothing counted.
  EXPECT_EQ(runStartPass(listing({kStoppable, kDependent})), (passCounts{0, 0, 0}));
}

// A service that reports SERVICE_STOPPED with SERVICE_ACCEPT_STOP still among its controls is
// stopped: a second stop pass does not count it, and a start pass starts it again.
TEST_F(EngineWinTest, AStoppedServiceThatKeepsItsStopControlIsStartedAgain) {
  install(kKeepsStop, L"\"" + svcDir_ + L"\\vsvc.exe\" --keep-stop-control");
  EXPECT_EQ(runStopPass(uninstallers, listing({kKeepsStop})), (passCounts{0, 1, 0}));
  ASSERT_EQ(serviceState(kKeepsStop), static_cast<DWORD>(SERVICE_STOPPED));
  {
    SC_HANDLE svc = OpenServiceW(scm_, kKeepsStop, SERVICE_QUERY_STATUS);
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(svc, &st));
    CloseServiceHandle(svc);
    EXPECT_TRUE(st.dwControlsAccepted & SERVICE_ACCEPT_STOP) << "the manager shows its controls";
  }
  // The inventory lists it as the manager reports it, and it counts as stopped.
  std::vector<Win32_Service> live = getServiceStates({}).list;
  auto it = std::find_if(live.begin(), live.end(),
                         [](const Win32_Service& s) { return s.Name == port::toUtf8(kKeepsStop); });
  ASSERT_NE(it, live.end());
  EXPECT_EQ(it->State, "Stopped");
  EXPECT_TRUE(it->AcceptStop);
  EXPECT_TRUE(serviceStopped(*it));
  EXPECT_FALSE(serviceRuns(*it));
  EXPECT_FALSE(serviceStoppable(*it));
  // The site list counts it as not running, and the tray shows no site running.
  OptList<oneTarget> site = listing({kKeepsStop});
  EXPECT_EQ(countRunning(site, {}, getCurrService().list),
            (std::vector<oneTargetCnt>{{"", 0, 0, 0}}));
  EXPECT_TRUE(sitesRunning(site, {}, getCurrService().list).empty());

  EXPECT_EQ(runStopPass(uninstallers, site), (passCounts{0, 0, 0}));
  EXPECT_EQ(runStartPass(site), (passCounts{0, 1, 0}));
  EXPECT_EQ(serviceState(kKeepsStop), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(countRunning(site, {}, getCurrService().list),
            (std::vector<oneTargetCnt>{{"", 0, 1, 0}}));
  EXPECT_EQ(sitesRunning(site, {}, getCurrService().list), std::vector<std::string>{"bank"});
  EXPECT_EQ(runStartPass(site), (passCounts{0, 0, 0}));
}

TEST_F(EngineWinTest, RemovalRunsTheQuotedUninstallerOfTheServicesFolderAndCountsWhatStarted) {
  // Inno-style: quoted (the folder has a blank) with a slash switch. Another product installed
  // in a folder whose name is only a prefix of the service's folder registered one too.
  const std::wstring uninstaller = svcDir_ + L"\\unins000.exe";
  const std::wstring other = dir_ + L"\\Plugin\\unins000.exe";
  plugin(uninstaller);
  plugin(other);
  registerUninstaller(kUninstallKey, svcDir_, L"\"" + uninstaller + L"\" /SILENT");
  registerUninstaller(kPrefixUninstallKey, dir_ + L"\\Plugin", L"\"" + other + L"\" /SILENT");
  removeOn();

  passCounts counts = runStopPass(uninstallers, refusingOnly());
  EXPECT_EQ(counts, (passCounts{0, 0, 1}));
  EXPECT_TRUE(waitFor([&] { return runs(uninstaller) == "run [/SILENT]\n"; })) << runs(uninstaller);
  // Shown normally, in its own folder.
  EXPECT_EQ(starts(uninstaller), "in " + port::toUtf8(svcDir_) + " show 1\n");
  Sleep(300);
  EXPECT_EQ(runs(other), "");

  // Gone from the disk, the uninstaller cannot start: nothing is counted.
  ASSERT_TRUE(waitFor([&] { return DeleteFileW(uninstaller.c_str()) != 0; }));
  EXPECT_EQ(runStopPass(uninstallers, refusingOnly()), (passCounts{0, 0, 0}));
  EXPECT_EQ(runs(other), "");
}

TEST_F(EngineWinTest, UninstallerThatStaysOpenIsNotStartedTwice) {
  // A wizard waiting for the user, started from a command line with a slash switch.
  const std::wstring wizard = svcDir_ + L"\\vwizard.exe";
  plugin(wizard);
  registerUninstaller(kUninstallKey, svcDir_, wizard + L" /S");
  removeOn();

  EXPECT_EQ(runStopPass(uninstallers, refusingOnly()), (passCounts{0, 0, 1}));
  ASSERT_TRUE(waitFor([&] { return countProcesses(L"vwizard.exe") == 1; }));
  EXPECT_EQ(runStopPass(uninstallers, refusingOnly()), (passCounts{0, 0, 0}));
  Sleep(300);
  EXPECT_EQ(countProcesses(L"vwizard.exe"), 1);
  EXPECT_EQ(runs(wizard), "run [/S]\n");

  // Closed by the user: the next pass opens it again.
  killAll(L"vwizard.exe");
  EXPECT_EQ(runStopPass(uninstallers, refusingOnly()), (passCounts{0, 0, 1}));
  EXPECT_TRUE(waitFor([&] { return runs(wizard) == "run [/S]\nrun [/S]\n"; })) << runs(wizard);
}

TEST_F(EngineWinTest, UninstallerThatHandsOverToACopyIsFollowed) {
  // Like uninstallers that copy themselves away and let the first process end at once.
  const std::wstring handoff = svcDir_ + L"\\vhandoff.exe";
  plugin(handoff);
  registerUninstaller(kUninstallKey, svcDir_, handoff + L" /S");
  removeOn();

  EXPECT_EQ(runStopPass(uninstallers, refusingOnly()), (passCounts{0, 0, 1}));
  ASSERT_TRUE(waitFor([&] { return runs(handoff) == "run [/S]\nrun [--stay]\n"; }))
      << runs(handoff);
  ASSERT_TRUE(waitFor([&] { return countProcesses(L"vhandoff.exe") == 1; }));
  EXPECT_EQ(runStopPass(uninstallers, refusingOnly()), (passCounts{0, 0, 0}));
  killAll(L"vhandoff.exe");
}

// Relaunching programs from stored command lines, without any service.
class PluginRelaunchWinTest : public ::testing::Test {
 protected:
  // The uninstallers that this test's stop passes started.
  uninstallerRecord uninstallers;

  void SetUp() override {
    ASSERT_TRUE(sessionHasShell());
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + L"varnok-relaunch-" + std::to_wstring(GetCurrentProcessId());
    agent_ = dir_ + L"\\Agent\\vagent.exe";
    tool_ = dir_ + L"\\Tool Box\\vtool.exe";
    for (const std::wstring& p : {agent_, tool_}) {
      fs::create_directories(fs::path(p).parent_path());
      fs::copy_file(binDir() + L"\\varnok_test_plugin.exe", p);
    }
    appConfig.store(defaultConfig());
  }
  void TearDown() override {
    killAll(L"vagent.exe");
    killAll(L"vtool.exe");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::wstring dir_, agent_, tool_;
};

TEST_F(PluginRelaunchWinTest, SlashSwitchAndDottedArgumentStartInTheirFolders) {
  // As profiles store them: quotes removed, blanks kept.
  oneTarget t;
  t.SiteName = "bank";
  t.Process = std::vector<Win32_Process>{
      {0, "vagent.exe", port::toUtf8(agent_) + " /tray", "", ""},
      {0, "vtool.exe", port::toUtf8(tool_) + " -v 1.5", "", ""},
      {0, "vmissing.exe", port::toUtf8(dir_) + "\\Agent\\vmissing.exe /tray", "", ""}};
  OptList<oneTarget> targets = std::vector<oneTarget>{t};

  EXPECT_EQ(runStartPass(targets), (passCounts{2, 0, 0}));
  EXPECT_TRUE(waitFor([&] { return runs(agent_) == "run [/tray]\n"; })) << runs(agent_);
  EXPECT_TRUE(waitFor([&] { return runs(tool_) == "run [-v] [1.5]\n"; })) << runs(tool_);
  EXPECT_EQ(starts(agent_), "in " + port::toUtf8(dir_) + "\\Agent show 0\n");
  EXPECT_EQ(starts(tool_), "in " + port::toUtf8(dir_) + "\\Tool Box show 0\n");

  // Both run now; the missing one still cannot start.
  ASSERT_TRUE(waitFor([] { return countProcesses(L"vagent.exe") == 1; }));
  ASSERT_TRUE(waitFor([] { return countProcesses(L"vtool.exe") == 1; }));
  EXPECT_EQ(runStartPass(targets), (passCounts{0, 0, 0}));
}

TEST_F(PluginRelaunchWinTest, ProgramCapturedWithItsArgumentsIsStartedAgainWithThem) {
  // Running with an argument, in a folder with a blank: a capture lists it with its command
  // line as the process itself tells it (quotes removed), or, where the system tells none,
  // with its quoted path. Relaunches run as the user of the session's shell, which Wine
  // starts once a process asks for the desktop.
  GetDesktopWindow();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + tool_ + L"\" -tray";
  ASSERT_TRUE(CreateProcessW(tool_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(waitFor([&] { return runs(tool_) == "run [-tray]\n"; })) << runs(tool_);
  processList captured = getCurrProcess();
  ASSERT_FALSE(captured.err) << *captured.err;
  auto it = std::find_if(captured.list.begin(), captured.list.end(),
                         [&](const Win32_Process& p) { return p.ProcessId == pi.dwProcessId; });
  ASSERT_NE(it, captured.list.end());
  EXPECT_EQ(it->Name, "vtool.exe");
  const bool withArguments = it->CommandLine == port::toUtf8(tool_) + " -tray";
  EXPECT_TRUE(withArguments || it->CommandLine == "\"" + port::toUtf8(tool_) + "\"")
      << it->CommandLine;

  // What the running program uses now, read from the process itself: plausible for a small
  // program (more than 256 KiB, less than 512 MiB).
  port::WorkingSet used = port::processWorkingSet(pi.dwProcessId);
  ASSERT_FALSE(used.err) << *used.err;
  EXPECT_GT(used.bytes, 256u * 1024);
  EXPECT_LT(used.bytes, 512u * 1024 * 1024);

  oneTarget t;
  t.SiteName = "bank";
  t.Process = std::vector<Win32_Process>{*it};
  OptList<oneTarget> targets = std::vector<oneTarget>{t};
  activityLog activity;
  EXPECT_EQ(runStopPass(uninstallers, targets, passTrigger::page, &activity),
            (passCounts{1, 0, 0}));
  ASSERT_TRUE(waitFor([] { return countProcesses(L"vtool.exe") == 0; }));
  // The pass freed what the program used, as read just before it ended.
  passRecord stop = recentPasses(activity).passes.front();
  ASSERT_TRUE(stop.freedBytes.has_value());
  EXPECT_GT(*stop.freedBytes, 256u * 1024);
  EXPECT_LT(*stop.freedBytes, 512u * 1024 * 1024);
  EXPECT_EQ(stop.freedUnread, 0);
  EXPECT_EQ(runStartPass(targets), (passCounts{1, 0, 0}));
  const std::string again = withArguments ? "run [-tray]\n" : "run\n";
  EXPECT_TRUE(waitFor([&] { return runs(tool_) == "run [-tray]\n" + again; })) << runs(tool_);
  const std::string inFolder = "in " + port::toUtf8(dir_) + "\\Tool Box show 0\n";
  const std::string started = starts(tool_);
  EXPECT_TRUE(started.size() >= inFolder.size() &&
              started.compare(started.size() - inFolder.size(), inFolder.size(), inFolder) == 0)
      << started;

  // What a process that tells no command line is stored with starts it from its path.
  t.Process =
      std::vector<Win32_Process>{{0, "vagent.exe", "\"" + port::toUtf8(agent_) + "\"", "", ""}};
  EXPECT_EQ(runStartPass(std::vector<oneTarget>{t}), (passCounts{1, 0, 0}));
  EXPECT_TRUE(waitFor([&] { return runs(agent_) == "run\n"; })) << runs(agent_);
}

// Held back from Windows' start-up: the stoppable test service set to start automatically
// becomes demand start, still starts on a start pass, and is automatic again when the setting
// goes off and when its profile is deleted; the test plug-in's logon entry under the machine's
// Run key goes out and comes back as it was.
TEST_F(EngineWinTest, BootHoldSetsDemandStartAndGivesBack) {
  auto startType = [&] { return test::serviceStartType(scm_, kStoppable); };
  SC_HANDLE svc = OpenServiceW(scm_, kStoppable, SERVICE_CHANGE_CONFIG);
  ASSERT_TRUE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  CloseServiceHandle(svc);
  ASSERT_EQ(startType(), static_cast<DWORD>(SERVICE_AUTO_START));
  const wchar_t* run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::wstring entry = L"\"" + dir_ + L"\\vplug.exe\" -tray";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, run, L"VarnokTestPlug", REG_SZ, entry.c_str(),
                            static_cast<DWORD>((entry.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  auto runEntry = [&]() -> std::wstring {
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, run, L"VarnokTestPlug", RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
      return L"(none)";
    return data;
  };
  // The record lies beside the profiles, in the working directory.
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  bootHoldState record;
  const OptList<oneTarget> targets = std::vector<oneTarget>{profile()};

  bootHoldOutcome held = record.hold(targets);
  EXPECT_TRUE(held.failures.empty()) << (held.failures.empty() ? "" : held.failures[0].Error);
  EXPECT_EQ(held.held, 2);
  EXPECT_EQ(startType(), static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(runEntry(), L"(none)");
  processSvcStop(uninstallers, targets);
  EXPECT_EQ(serviceState(kStoppable), static_cast<DWORD>(SERVICE_STOPPED));
  processSvcStart(targets);
  EXPECT_EQ(serviceState(kStoppable), static_cast<DWORD>(SERVICE_RUNNING));

  // The setting off: everything back.
  bootHoldOutcome back = record.giveBack(std::nullopt);
  EXPECT_TRUE(back.failures.empty());
  EXPECT_EQ(back.restored, 2);
  EXPECT_EQ(startType(), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(runEntry(), entry);

  // Held again, then its profile deleted (no profile left that lists it).
  EXPECT_EQ(record.hold(targets).held, 2);
  EXPECT_EQ(startType(), static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(record.giveBack(std::vector<oneTarget>{}).restored, 2);
  EXPECT_EQ(startType(), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(runEntry(), entry);

  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, run, L"VarnokTestPlug");
  SetCurrentDirectoryW(previous);
}

}  // namespace
}  // namespace varnok
