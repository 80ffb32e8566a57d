// The inventory against Windows' own enumeration: this test process and children in the process
// list with their command lines, the services of the prefix and a test service in its states,
// each compared field by field with what WMI says at the same moment (and with the lighter
// looks a pass takes), and the running-process question with awkward names.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "control/inventory.h"
#include "port/locking.h"
#include "port/process_table.h"
#include "port/win/text_win.h"
#include "port/wmi.h"
#include "tests/win/test_service_removal.h"

namespace varnok {
namespace {

std::wstring ownPath() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::wstring(buf, n);
}

// The launch tests' child program, built beside this executable.
std::wstring childPath() {
  return (std::filesystem::path(ownPath()).parent_path() / L"varnok_test_child.exe").wstring();
}

// A process started suspended, so it stays in the process list until the test ends it.
struct SuspendedChild {
  PROCESS_INFORMATION pi{};
  bool started = false;

  SuspendedChild(const std::wstring& program, std::wstring commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  }
  SuspendedChild(const SuspendedChild&) = delete;
  SuspendedChild& operator=(const SuspendedChild&) = delete;
  ~SuspendedChild() {
    if (!started) return;
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
};

const Win32_Process* findPid(const std::vector<Win32_Process>& list, DWORD pid) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Win32_Process& p) { return p.ProcessId == pid; });
  return it == list.end() ? nullptr : &*it;
}

std::wstring besideThis(const wchar_t* file) {
  return (std::filesystem::path(ownPath()).parent_path() / file).wstring();
}

TEST(WinInventory, ListsThisProcessWithItsPidNameAndCommandLine) {
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  const Win32_Process* self = findPid(got.list, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Name, "varnok_win_tests.exe");
  EXPECT_EQ(self->Description, "varnok_win_tests.exe");
  std::string own = port::toUtf8(GetCommandLineW());
  own.erase(std::remove(own.begin(), own.end(), '"'), own.end());
  EXPECT_EQ(self->CommandLine, own);
  for (const Win32_Process& p : got.list) {
    EXPECT_EQ(p.Name.find('"'), std::string::npos) << p.Name;
    // Only a path put in for a command line that could not be read keeps its quotes.
    if (p.CommandLine.find('"') != std::string::npos) {
      EXPECT_TRUE(p.CommandLine.front() == '"' && p.CommandLine.back() == '"' &&
                  std::count(p.CommandLine.begin(), p.CommandLine.end(), '"') == 2)
          << p.CommandLine;
    }
  }
}

TEST(WinInventory, AnotherProcessIsListedWithItsCommandLineCleaned) {
  // The command line is read from the process itself: quotes go wherever they stand, blanks
  // stay.
  std::wstring program = childPath();
  std::wstring commandLine =
      L"\"" + program + L"\" child.exe \"two  words\" plain mid\"dle\"x \"\" end";
  SuspendedChild child(program, commandLine);
  ASSERT_TRUE(child.started) << GetLastError();
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  const Win32_Process* p = findPid(got.list, child.pi.dwProcessId);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name, "varnok_test_child.exe");
  EXPECT_EQ(p->CommandLine, port::toUtf8(program) + " child.exe two  words plain middlex  end");
}

// A pass takes its processes from one read of the process table, where the process list reads
// each process again: the same identifiers under the same names, and the table's paths.
TEST(WinInventory, TheTablesProcessesAreTheListsProcesses) {
  std::wstring program = childPath();
  SuspendedChild child(program, L"\"" + program + L"\" table");
  ASSERT_TRUE(child.started) << GetLastError();
  processList before = getCurrProcess();
  port::ProcessTable table = port::processTable();
  processList after = getCurrProcess();
  ASSERT_FALSE(before.err || after.err || table.err);
  std::vector<Win32_Process> fromTable = processesOf(table);
  ASSERT_EQ(fromTable.size(), table.rows.size());
  size_t compared = 0;
  for (const Win32_Process& p : before.list) {
    const Win32_Process* still = findPid(after.list, p.ProcessId);
    if (!still || still->Name != p.Name) continue;  // ended or replaced meanwhile
    const Win32_Process* t = findPid(fromTable, p.ProcessId);
    ASSERT_NE(t, nullptr) << p.Name;
    EXPECT_EQ(t->Name, p.Name);
    EXPECT_EQ(t->CommandLine, "");
    ++compared;
  }
  EXPECT_GT(compared, 2u);
  auto row = std::find_if(table.rows.begin(), table.rows.end(), [&](const port::ProcessEntry& e) {
    return e.pid == child.pi.dwProcessId;
  });
  ASSERT_NE(row, table.rows.end());
  EXPECT_EQ(row->path, port::toUtf8(program));
}

TEST(WinInventory, SameNameProcessesAreAllListed) {
  std::wstring program = childPath();
  SuspendedChild a(program, L"\"" + program + L"\" a");
  SuspendedChild b(program, L"\"" + program + L"\" b");
  ASSERT_TRUE(a.started && b.started);
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  const Win32_Process* pa = findPid(got.list, a.pi.dwProcessId);
  const Win32_Process* pb = findPid(got.list, b.pi.dwProcessId);
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(pa->Name, "varnok_test_child.exe");
  EXPECT_EQ(pb->Name, "varnok_test_child.exe");
  EXPECT_EQ(pa->CommandLine, port::toUtf8(program) + " a");
  EXPECT_EQ(pb->CommandLine, port::toUtf8(program) + " b");
}

// ---- the native records beside WMI's, at the same moment

std::string text(const port::WmiValue& v) {
  return v.kind == port::WmiValue::Text ? v.text : "";
}

std::string withoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

TEST(WinInventory, ProcessesMatchWhatWmiListsFieldByField) {
  std::wstring program = childPath();
  SuspendedChild child(program, L"\"" + program + L"\" compared");
  ASSERT_TRUE(child.started);
  processList before = getCurrProcess();
  port::WmiRows wmi =
      port::wmiQuery("SELECT ProcessId, Name, CommandLine, Description FROM Win32_Process",
                     {"ProcessId", "Name", "CommandLine", "Description"});
  processList after = getCurrProcess();
  ASSERT_FALSE(before.err || after.err || wmi.err);
  // Only processes that ran throughout are compared; the test's own and its child are among
  // them.
  size_t compared = 0;
  bool sawSelf = false, sawChild = false;
  for (const auto& row : wmi.rows) {
    ASSERT_EQ(row.size(), 4u);
    DWORD pid = static_cast<DWORD>(row[0].integer);
    const Win32_Process* n = findPid(before.list, pid);
    const Win32_Process* m = findPid(after.list, pid);
    if (!n || !m || n->Name != m->Name) continue;
    SCOPED_TRACE(text(row[1]) + " " + std::to_string(pid));
    ++compared;
    sawSelf = sawSelf || pid == GetCurrentProcessId();
    sawChild = sawChild || pid == child.pi.dwProcessId;
    EXPECT_EQ(n->Name, withoutQuotes(text(row[1])));
    if (row[3].kind == port::WmiValue::Text) {
      EXPECT_EQ(n->Description, withoutQuotes(row[3].text));
    }
    // WMI's command line, where it gives one (under Wine for the asking process only).
    if (row[2].kind == port::WmiValue::Text && !row[2].text.empty()) {
      EXPECT_EQ(n->CommandLine, withoutQuotes(row[2].text));
    }
  }
  EXPECT_TRUE(sawSelf && sawChild);
  EXPECT_GE(compared * 10, wmi.rows.size() * 8) << compared << " of " << wmi.rows.size();
}

// A test service installed for the test and removed after it.
class WinServiceInventory : public ::testing::Test {
 protected:
  void SetUp() override {
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
  }
  void TearDown() override {
    for (SC_HANDLE svc : services_) {
      test::removeTestService(svc);
    }
    CloseServiceHandle(scm_);
  }

  SC_HANDLE install(const wchar_t* name, const wchar_t* display, const std::wstring& binary,
                    const wchar_t* description) {
    SC_HANDLE svc = CreateServiceW(
        scm_, name, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
        SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!svc) return nullptr;
    services_.push_back(svc);
    SERVICE_DESCRIPTIONW d{const_cast<wchar_t*>(description)};
    ChangeServiceConfig2W(svc, SERVICE_CONFIG_DESCRIPTION, &d);
    return svc;
  }

  static bool reaches(SC_HANDLE svc, DWORD state) {
    for (int waited = 0; waited < 20000; waited += 100) {
      SERVICE_STATUS st{};
      if (QueryServiceStatus(svc, &st) && st.dwCurrentState == state) return true;
      Sleep(100);
    }
    return false;
  }

  static bool start(SC_HANDLE svc) {
    for (int waited = 0; waited < 60000; waited += 200) {
      if (StartServiceW(svc, 0, nullptr)) return reaches(svc, SERVICE_RUNNING);
      DWORD e = GetLastError();
      if (e != ERROR_SERVICE_DATABASE_LOCKED && e != ERROR_SERVICE_REQUEST_TIMEOUT) return false;
      Sleep(200);
    }
    return false;
  }

  // The native record of name beside WMI's (name, process id, accepting stop, state, path),
  // both taken now; false when either list lacks the service.
  struct pair {
    Win32_Service native;
    std::vector<port::WmiValue> wmi;
  };
  static bool bothNow(const std::string& name, pair& out) {
    serviceList n = getCurrService();
    port::WmiRows w =
        port::wmiQuery("SELECT ProcessId, AcceptStop, Name, State, PathName FROM Win32_Service",
                       {"ProcessId", "AcceptStop", "Name", "State", "PathName"});
    if (n.err || w.err) return false;
    auto it = std::find_if(n.list.begin(), n.list.end(),
                           [&](const Win32_Service& s) { return s.Name == name; });
    auto row =
        std::find_if(w.rows.begin(), w.rows.end(),
                     [&](const std::vector<port::WmiValue>& r) { return text(r[2]) == name; });
    if (it == n.list.end() || row == w.rows.end()) return false;
    out = {*it, *row};
    return true;
  }

  static bool isDriver(const std::string& name) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE svc = OpenServiceW(scm, port::toWide(name).c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS st{};
    bool driver = svc && QueryServiceStatus(svc, &st) && (st.dwServiceType & SERVICE_DRIVER);
    if (svc) CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    return driver;
  }

  static void expectSame(const pair& p) {
    const auto& w = p.wmi;
    EXPECT_EQ(p.native.ProcessId, static_cast<uint32_t>(w[0].integer));
    EXPECT_EQ(p.native.AcceptStop, w[1].kind == port::WmiValue::Boolean && w[1].boolean);
    EXPECT_EQ(p.native.Name, text(w[2]));
    EXPECT_EQ(p.native.State, text(w[3]));
    // Wine's WMI leaves PathName out; Windows' gives the configured one.
    if (w[4].kind == port::WmiValue::Text) {
      EXPECT_EQ(p.native.PathName, withoutQuotes(w[4].text));
    }
  }

  SC_HANDLE scm_ = nullptr;
  std::vector<SC_HANDLE> services_;
};

TEST_F(WinServiceInventory, TestServiceInEachStateMatchesWmi) {
  const std::wstring exe = besideThis(L"varnok_test_service.exe");
  SC_HANDLE stoppable = install(L"VarnokInvStoppable", L"VARNOK 검사 \"서비스\"",
                                L"\"" + exe + L"\" -service", L"검사용 \"설명\"");
  SC_HANDLE refusing =
      install(L"VarnokInvRefusing", L"VARNOK refusing", L"\"" + exe + L"\" --refuse-stop", L"");
  ASSERT_TRUE(stoppable && refusing) << GetLastError();
  const std::string exe8 = port::toUtf8(exe);

  struct Case {
    const char* what;
    std::function<bool()> reach;
    const char* name;
    bool acceptStop;
    const char* state;
  };
  const std::vector<Case> cases = {
      {"installed, stopped", [] { return true; }, "VarnokInvStoppable", false, "Stopped"},
      {"running", [&] { return start(stoppable); }, "VarnokInvStoppable", true, "Running"},
      {"running, refusing stop", [&] { return start(refusing); }, "VarnokInvRefusing", false,
       "Running"},
      {"stopped again",
       [&] {
         SERVICE_STATUS st{};
         return ControlService(stoppable, SERVICE_CONTROL_STOP, &st) &&
                reaches(stoppable, SERVICE_STOPPED);
       },
       "VarnokInvStoppable", false, "Stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.reach()) << GetLastError();
    pair p;
    ASSERT_TRUE(bothNow(c.name, p));
    expectSame(p);
    EXPECT_EQ(p.native.AcceptStop, c.acceptStop);
    EXPECT_EQ(p.native.State, c.state);
    EXPECT_EQ(p.native.ProcessId != 0, std::string(c.state) == "Running");
    // A pass's lighter list says the same of it, with its program where it names the service
    // and without where it does not.
    serviceList light = getServiceStates({c.name});
    ASSERT_FALSE(light.err) << *light.err;
    for (const Win32_Service& s : light.list) {
      if (s.Name == c.name) {
        EXPECT_EQ(s.ProcessId, p.native.ProcessId);
        EXPECT_EQ(s.AcceptStop, p.native.AcceptStop);
        EXPECT_EQ(s.State, p.native.State);
        EXPECT_EQ(s.PathName, p.native.PathName);
      } else {
        EXPECT_EQ(s.PathName, "") << s.Name;
      }
      EXPECT_EQ(s.Caption, "");
      EXPECT_EQ(s.Description, "");
    }
  }
  // What Wine's WMI does not tell, the service manager does: display name, configured path and
  // description, quotes removed.
  serviceList all = getCurrService();
  ASSERT_FALSE(all.err);
  for (const Win32_Service& s : all.list) {
    if (s.Name == "VarnokInvStoppable") {
      EXPECT_EQ(s.Caption, "VARNOK 검사 서비스");
      EXPECT_EQ(s.PathName, exe8 + " -service");
      EXPECT_EQ(s.Description, "검사용 설명");
    }
    if (s.Name == "VarnokInvRefusing") {
      EXPECT_EQ(s.PathName, exe8 + " --refuse-stop");
    }
  }
}

TEST_F(WinServiceInventory, EveryServiceOfThePrefixMatchesWmi) {
  serviceList before = getCurrService();
  port::WmiRows wmi =
      port::wmiQuery("SELECT ProcessId, AcceptStop, Name, State, PathName FROM Win32_Service",
                     {"ProcessId", "AcceptStop", "Name", "State", "PathName"});
  serviceList after = getCurrService();
  ASSERT_FALSE(before.err || after.err || wmi.err);
  size_t compared = 0, drivers = 0;
  for (const auto& row : wmi.rows) {
    std::string name = text(row[2]);
    // Windows' Win32_Service holds no drivers (they are Win32_SystemDriver's); Wine's lists
    // them too.
    if (isDriver(name)) {
      ++drivers;
      continue;
    }
    auto find = [&](const serviceList& l) {
      return std::find_if(l.list.begin(), l.list.end(),
                          [&](const Win32_Service& s) { return s.Name == name; });
    };
    auto n = find(before), m = find(after);
    ASSERT_TRUE(n != before.list.end()) << name << " is missing from the native list";
    if (m == after.list.end() || !(*n == *m)) continue;  // changed meanwhile
    SCOPED_TRACE(name);
    ++compared;
    expectSame({*n, row});
  }
  // A service that an earlier test deleted goes when its process has ended, which on a busy
  // machine may fall between the three lists: the counts are compared when nothing went.
  if (before.list.size() == after.list.size()) {
    EXPECT_EQ(before.list.size(), wmi.rows.size() - drivers);
  }
  EXPECT_GT(compared, 0u);
  bool known = std::any_of(before.list.begin(), before.list.end(), [](const Win32_Service& s) {
    return s.Name == "RpcSs" || s.Name == "PlugPlay";
  });
  EXPECT_TRUE(known);
}

TEST(WinInventory, IsRunningProcessMatchesTheExactName) {
  EXPECT_TRUE(isRunningProcess("varnok_win_tests.exe"));
  EXPECT_FALSE(isRunningProcess("VARNOK_win_tests.exe"));
  EXPECT_FALSE(isRunningProcess("varnok_win_tests"));
  EXPECT_FALSE(isRunningProcess(""));
  for (const char* name : {"a\\b.exe", "\\", "C:\\w\\varnok_win_tests.exe", "a'b\\c.exe",
                           "x' OR Name <> '", "'", "varnok_win_tests.exe' OR '1'='1"})
    EXPECT_FALSE(isRunningProcess(name)) << name;
}

TEST(WinInventory, ProcessWhoseNameHoldsAQuote) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("varnok inv " + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  std::filesystem::path exe = dir / L"it's varnok.exe";
  std::filesystem::copy_file(childPath(), exe, std::filesystem::copy_options::overwrite_existing);
  {
    SuspendedChild child(exe.wstring(), L"\"" + exe.wstring() + L"\"");
    ASSERT_TRUE(child.started) << GetLastError();
    // Listed as it is: single quotes are not cleaned.
    processList got = getCurrProcess();
    ASSERT_FALSE(got.err) << *got.err;
    const Win32_Process* p = findPid(got.list, child.pi.dwProcessId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name, "it's varnok.exe");
    EXPECT_TRUE(isRunningProcess("it's varnok.exe"));
    EXPECT_FALSE(isRunningProcess("it's VARNOK.exe"));
    EXPECT_FALSE(isRunningProcess("its varnok.exe"));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(WinInventory, ConcurrentCallsAllSucceed) {
  std::vector<std::thread> threads;
  struct failures {
    mutex mu;
    std::vector<std::string> errors VARNOK_GUARDED_BY(mu);
  } failed;
  auto note = [&failed](const std::string& e) {
    mutexLock l(failed.mu);
    failed.errors.push_back(e);
  };
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        if (Error e = getCurrProcess().err) note("processes: " + *e);
        if (Error e = getCurrService().err) note("services: " + *e);
        if (!isRunningProcess("varnok_win_tests.exe")) note("running-process question false");
      }
    });
  for (std::thread& t : threads) t.join();
  mutexLock l(failed.mu);
  EXPECT_TRUE(failed.errors.empty())
      << failed.errors.size() << " failed, first: " << failed.errors.front();
}

}  // namespace
}  // namespace varnok
