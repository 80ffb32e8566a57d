// The inventory against the real WMI service: this test process and suspended children in the
// process list, the services of the prefix, the running-process question with awkward names,
// the COM apartment rules of a query, and the bound on a query's time.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "control/inventory.h"
#include "port/win/text_win.h"
#include "port/wmi.h"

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

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Runs f on a thread of its own and waits for it.
template <typename F>
void onThread(F f) {
  std::thread(f).join();
}

// When VARNOK_INVENTORY_REPORT names a file, the command line the inventory lists for this
// process is written there (see the next test, which runs this one in a child).
TEST(WinInventory, ListsThisProcessWithItsPidAndName) {
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  const Win32_Process* self = findPid(got.list, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Name, "varnok_win_tests.exe");
  EXPECT_FALSE(self->CommandLine.empty());
  for (const Win32_Process& p : got.list) {
    EXPECT_EQ(p.Name.find('"'), std::string::npos) << p.Name;
    EXPECT_EQ(p.CommandLine.find('"'), std::string::npos) << p.CommandLine;
  }
  wchar_t report[MAX_PATH];
  if (GetEnvironmentVariableW(L"VARNOK_INVENTORY_REPORT", report, MAX_PATH) > 0) {
    std::ofstream(std::filesystem::path(report), std::ios::binary) << self->CommandLine;
  }
}

TEST(WinInventory, QuotedCommandLineComesWithoutQuotesAndWithItsBlanks) {
  // Wine discloses the command line of the asking process only, so the process that holds
  // the quoted command line is a second instance of this program running the test above.
  std::filesystem::path report = std::filesystem::temp_directory_path() /
                                 ("varnok inventory " + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove(report);
  std::wstring self = ownPath();
  const std::wstring args =
      L" child.exe event.dll --gtest_brief=1"
      L" --gtest_filter=WinInventory.ListsThisProcessWithItsPidAndName";
  std::wstring commandLine =
      L"\"" + self + L"\"" + args + L" \"two  words\" plain mid\"dle\"x \"\" end";
  std::string expected = port::toUtf8(self + args) + " two  words plain middlex  end";

  ASSERT_TRUE(SetEnvironmentVariableW(L"VARNOK_INVENTORY_REPORT", report.c_str()));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"VARNOK_INVENTORY_REPORT", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);

  std::ifstream in(report, std::ios::binary);
  ASSERT_TRUE(in) << "the child wrote no report";
  std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(report);
  EXPECT_EQ(listed, expected);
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
}

TEST(WinInventory, ServicesOfThePrefixWithPlausibleFields) {
  serviceList got = getCurrService();
  ASSERT_FALSE(got.err) << *got.err;
  ASSERT_FALSE(got.list.empty());
  bool known = false;
  for (const Win32_Service& s : got.list) {
    SCOPED_TRACE(s.Name);
    EXPECT_FALSE(s.Name.empty());
    EXPECT_EQ(s.Name.find('"'), std::string::npos);
    EXPECT_EQ(s.PathName.find('"'), std::string::npos);
    // Only a running service can accept a stop request.
    if (s.AcceptStop) {
      EXPECT_EQ(s.State, "Running");
    }
    known = known || s.Name == "RpcSs" || s.Name == "PlugPlay";
  }
  EXPECT_TRUE(known);
}

TEST(WinInventory, IsRunningProcessMatchesTheExactName) {
  EXPECT_TRUE(isRunningProcess("varnok_win_tests.exe"));
  EXPECT_FALSE(isRunningProcess("VARNOK_win_tests.exe"));
  EXPECT_FALSE(isRunningProcess("varnok_win_tests"));
  EXPECT_FALSE(isRunningProcess(""));
}

port::WmiRows nameQuery(const std::string& name) {
  return port::wmiQuery("SELECT Name FROM Win32_Process WHERE Name = " + wqlStringLiteral(name),
                        {"Name"});
}

TEST(WinInventory, NamesWithBackslashesStayOneLiteral) {
  for (const char* name : {"a\\b.exe", "\\", "C:\\w\\varnok_win_tests.exe"}) {
    SCOPED_TRACE(name);
    port::WmiRows r = nameQuery(name);
    EXPECT_FALSE(r.err) << r.err.value_or("");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_FALSE(isRunningProcess(name));
  }
}

TEST(WinInventory, NamesWithSingleQuotesNeverWidenTheCondition) {
  // Windows reads the backslash escape and finds nothing; Wine's WQL has no escapes and
  // rejects the text. Unescaped, the second name would match every process.
  for (const char* name :
       {"a'b\\c.exe", "x' OR Name <> '", "'", "varnok_win_tests.exe' OR '1'='1"}) {
    SCOPED_TRACE(name);
    port::WmiRows r = nameQuery(name);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.err.has_value(), underWine()) << r.err.value_or("");
    EXPECT_FALSE(isRunningProcess(name));
  }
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
    // Found on Windows through the escaped literal; Wine cannot run the query.
    EXPECT_EQ(isRunningProcess("it's varnok.exe"), !underWine());
    EXPECT_FALSE(isRunningProcess("it's VARNOK.exe"));
    EXPECT_FALSE(isRunningProcess("its varnok.exe"));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(WinInventory, ThreadInTheSingleThreadedApartmentIsAnsweredAndKeepsItsApartment) {
  onThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The query itself cannot run in this apartment...
    EXPECT_TRUE(port::wmiQuery("SELECT Name FROM Win32_Process", {"Name"}).err);
    // ...but the inventory asks on a thread of its own, so that it can stop waiting for it.
    processList p = getCurrProcess();
    EXPECT_FALSE(p.err) << *p.err;
    EXPECT_FALSE(p.list.empty());
    EXPECT_FALSE(getCurrService().err);
    EXPECT_TRUE(isRunningProcess("varnok_win_tests.exe"));
    // Still in the single-threaded apartment the test chose.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
  });
}

TEST(WinInventory, QueryPastItsBoundFailsLikeAnyFailedQuery) {
  // A complete query of all processes takes tens of milliseconds here: one millisecond is
  // not enough for it, results included.
  processList p = getCurrProcess(std::chrono::milliseconds(1));
  EXPECT_TRUE(p.err);
  EXPECT_TRUE(p.list.empty());
  serviceList s = getCurrService(std::chrono::milliseconds(1));
  EXPECT_TRUE(s.err);
  EXPECT_TRUE(s.list.empty());
  EXPECT_FALSE(isRunningProcess("varnok_win_tests.exe", std::chrono::milliseconds(1)));
  // The queries given up on hold nothing: the next ones answer at once, while they may still
  // be finishing on their own threads.
  processList again = getCurrProcess();
  EXPECT_FALSE(again.err) << *again.err;
  EXPECT_NE(findPid(again.list, GetCurrentProcessId()), nullptr);
  EXPECT_TRUE(isRunningProcess("varnok_win_tests.exe"));
}

TEST(WinInventory, QueryLeavesTheThreadsApartmentAsItFoundIt) {
  onThread([] {
    // A thread without COM: initialised for the query only, so afterwards it is free to
    // choose the single-threaded apartment.
    ASSERT_FALSE(getCurrProcess().err);
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  onThread([] {
    // A thread already in the multithreaded apartment is accepted and stays there.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_FALSE(getCurrService().err);
    EXPECT_TRUE(isRunningProcess("varnok_win_tests.exe"));
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // One uninitialisation for the test's own initialisation ends COM on the thread: the
    // queries balanced theirs.
    CoUninitialize();
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
  });
}

TEST(WinInventory, ConcurrentQueriesAllSucceed) {
  std::vector<std::thread> threads;
  std::mutex mu;
  std::vector<std::string> errors;
  auto note = [&](const std::string& e) {
    std::lock_guard<std::mutex> l(mu);
    errors.push_back(e);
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
  EXPECT_TRUE(errors.empty()) << errors.size() << " failed, first: " << errors.front();
}

}  // namespace
}  // namespace varnok
