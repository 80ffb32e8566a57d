// Starting programs as the user at the desktop, against the real system: the child runs, in
// its folder, with the null device as its standard handles and the user's own environment, and
// a child kept by its caller is followed until it ends. What the child's token says is written
// to the test's output. Ending programs: only the processes of this session are found, by
// image name whatever its letter case, and never this process itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "control/plugin_launch.h"
#include "port/desktop_user.h"
#include "port/launch.h"
#include "port/win/text_win.h"
#include "services/command_line.h"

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

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LaunchAsUserWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Windows desktop session always has its shell. Wine starts its desktop program (its
    // explorer.exe, which Winlogon's Shell value names) once a process asks for the desktop.
    GetDesktopWindow();
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = fs::path(tmp) / (L"varnok-as-user " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dir_);
    child_ = port::toUtf8((binDir() + L"\\varnok_test_child.exe").c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"VARNOK_CHILD_OUT", nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string child_;
};

TEST_F(LaunchAsUserWinTest, TheShellsUserIsFound) {
  // Wine makes no shell window; the shell is then the program Winlogon starts as the shell,
  // running in this session. Here the desktop's user is the account the test runs as.
  port::AccountResult desktop = port::desktopUser();
  port::AccountResult self = port::processUser();
  ASSERT_EQ(desktop.err, std::nullopt);
  EXPECT_EQ(desktop.sid, self.sid);
  EXPECT_FALSE(desktop.sid.empty());
}

TEST_F(LaunchAsUserWinTest, ChildRunsWithTheNullDeviceAndTheUsersEnvironment) {
  const fs::path out = dir_ / L"out.txt";
  // Set in this process only: a child with the user's own environment does not see it.
  SetEnvironmentVariableW(L"VARNOK_CHILD_OUT", (dir_ / L"parent.txt").c_str());
  const std::string outArg = "--out=" + port::toUtf8(out.c_str());
  port::LaunchOptions options;
  options.wait = true;
  options.asDesktopUser = true;
  options.workingDir = port::toUtf8(dir_.c_str());
  port::LaunchResult r =
      port::launchChild(child_, buildCommandLine(child_, {outArg, "a b"}), options);
  ASSERT_EQ(r.err, std::nullopt);
  EXPECT_EQ(r.exitCode, 0u);
  const std::string text = readAll(out);
  ASSERT_EQ(text.rfind("hidden=1 nul=1 argc=2\n[" + outArg + "]\n[a b]\n", 0), 0u) << text;
  EXPECT_NE(text.find("parentEnv=0"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir_ / L"parent.txt"));
  std::cout << "child started as the desktop user: " << text.substr(text.find("elevated="));

  // Kept by the caller: created suspended into its job, then followed until it ends.
  options.wait = false;
  options.keepChild = true;
  r = port::launchChild(child_, buildCommandLine(child_, {outArg, "kept"}), options);
  ASSERT_EQ(r.err, std::nullopt);
  ASSERT_NE(r.child, 0u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (port::childRunning(r.child) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(port::childRunning(r.child));
  port::releaseChild(r.child);
  EXPECT_NE(readAll(out).find("[kept]\n"), std::string::npos);
}

TEST_F(LaunchAsUserWinTest, OwnSessionProcessesByImageNameLeaveThisProcessOut) {
  const fs::path exe = dir_ / L"vsession.exe";
  fs::copy_file(binDir() + L"\\varnok_test_plugin.exe", exe, fs::copy_options::overwrite_existing);
  PROCESS_INFORMATION started[2]{};
  for (PROCESS_INFORMATION& pi : started) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = L"\"" + exe.wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
  }
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string selfImage = port::toUtf8(fs::path(std::wstring(self, n)).filename().c_str());

  sessionProcesses found = ownSessionProcesses({"VSESSION.EXE", selfImage, "varnok-none.exe"});
  for (PROCESS_INFORMATION& pi : started) {
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  ASSERT_EQ(found.err, std::nullopt);
  std::vector<uint32_t> copies = found.byName["VSESSION.EXE"];
  std::sort(copies.begin(), copies.end());
  std::vector<uint32_t> expected = {started[0].dwProcessId, started[1].dwProcessId};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(copies, expected);
  EXPECT_EQ(found.byName[selfImage], std::vector<uint32_t>{});
  EXPECT_EQ(found.byName["varnok-none.exe"], std::vector<uint32_t>{});
}

}  // namespace
}  // namespace varnok
