// The Windows side of "--quit" under the real system: which paths name the same executable,
// and the tray windows of this desktop with the processes behind them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "port/running_copy.h"
#include "port/win/text_win.h"

namespace varnok::port {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
  return toUtf8(p.wstring());
}

std::wstring upper(std::wstring s) {
  CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

TEST(SamePathTest, AsWindowsComparesPaths) {
  fs::path root =
      fs::temp_directory_path() / ("varnok-quit-" + std::to_string(GetCurrentProcessId()));
  fs::path dir = root / L"Long Folder Name \u00c4rger";
  fs::path other = root / L"Portable";
  fs::create_directories(dir);
  fs::create_directories(other);
  fs::path exe = dir / "VARNOK.exe";
  std::ofstream(exe) << "x";
  std::ofstream(other / "VARNOK.exe") << "x";

  std::wstring shortForm(MAX_PATH, L'\0');
  DWORD n = GetShortPathNameW(exe.c_str(), shortForm.data(), MAX_PATH);
  shortForm.resize(n);
  std::wstring slashes = exe.wstring();
  for (auto& c : slashes)
    if (c == L'\\') c = L'/';
  fs::path saved = fs::current_path();
  fs::current_path(dir);

  struct Case {
    std::string what;
    std::wstring path;
    bool same;
  };
  const Case cases[] = {
      {"the path itself", exe.wstring(), true},
      {"in other letter case, non-ASCII letters too", upper(exe.wstring()), true},
      {"with forward slashes", slashes, true},
      {"in its short form", shortForm, true},
      {"relative to the current folder", L"VARNOK.exe", true},
      {"with a dot folder", (dir / L"." / L"VARNOK.exe").wstring(), true},
      {"the same name in another folder", (other / L"VARNOK.exe").wstring(), false},
      {"a longer name", exe.wstring() + L".bak", false},
      {"the folder", dir.wstring(), false},
      {"nothing", L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(samePath(toUtf8(c.path), utf8(exe)), c.same) << c.what << ": " << toUtf8(c.path);
    EXPECT_EQ(samePath(utf8(exe), toUtf8(c.path)), c.same) << c.what << " (turned round)";
  }
  EXPECT_NE(shortForm, exe.wstring()) << "no short form here: that case proved nothing";
  fs::current_path(saved);
  fs::remove_all(root);
}

// The stand-in beside this test program, started from a copy named VARNOK.exe in a folder of
// its own.
struct StandIn {
  fs::path exe, log;
  PROCESS_INFORMATION pi{};

  bool start(const fs::path& folder) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::path here = fs::path(std::wstring(self, n)).parent_path();
    fs::create_directories(folder);
    exe = folder / "VARNOK.exe";
    log = folder / "stand-in.log";
    fs::copy_file(here / "varnok_tray_stand_in.exe", exe, fs::copy_options::overwrite_existing);
    std::wstring cmd = L"\"" + exe.wstring() + L"\" \"" + log.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    return CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi) != FALSE;
  }
  std::string logText() const {
    std::ifstream f(log);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  ~StandIn() {
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 9);
      WaitForSingleObject(pi.hProcess, 5000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

TEST(TrayWindowsTest, FindsAnotherCopysWindowItsProcessAndItsExecutable) {
  fs::path root =
      fs::temp_directory_path() / ("varnok-quit-tray-" + std::to_string(GetCurrentProcessId()));
  StandIn copy;
  ASSERT_TRUE(copy.start(root / "Portable"));
  DWORD pid = copy.pi.dwProcessId;
  TrayWindow found;
  for (int i = 0; i < 100 && !found.window; ++i) {
    for (const TrayWindow& w : trayWindows())
      if (w.pid == pid) found = w;
    if (!found.window) Sleep(50);
  }
  ASSERT_NE(found.window, 0u) << "the stand-in's window was not listed";
  EXPECT_EQ(windowProcessId(found.window), pid);

  OpenedProcess p = openProcess(pid);
  ASSERT_FALSE(p.err) << *p.err;
  PathResult image = processImagePath(p.handle);
  ASSERT_FALSE(image.err) << *image.err;
  EXPECT_TRUE(samePath(image.path, utf8(copy.exe))) << image.path;

  // The command reaches the window as a menu row's WM_COMMAND.
  ASSERT_FALSE(postTrayCommand(found.window, 0x8403));
  for (int i = 0; i < 100 && copy.logText().find("command") == std::string::npos; ++i) Sleep(50);
  EXPECT_NE(copy.logText().find("command 33795"), std::string::npos) << copy.logText();

  // It ignores the command: the wait ends at its bound; once ended, with its status.
  ProcessEnd running = waitForProcess(p.handle, 100);
  EXPECT_FALSE(running.ended);
  EXPECT_FALSE(running.err);
  TerminateProcess(copy.pi.hProcess, 7);
  ProcessEnd ended = waitForProcess(p.handle, 5000);
  EXPECT_TRUE(ended.ended);
  EXPECT_EQ(ended.status, 7u);
  closeProcess(p.handle);

  // Gone, its window is no longer listed.
  bool listed = true;
  for (int i = 0; i < 40 && listed; ++i) {
    listed = false;
    for (const TrayWindow& w : trayWindows()) listed = listed || w.pid == pid;
    if (listed) Sleep(50);
  }
  EXPECT_FALSE(listed);
  EXPECT_EQ(windowProcessId(found.window), 0u);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace varnok::port
