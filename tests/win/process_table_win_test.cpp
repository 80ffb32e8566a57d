// The process table against real processes: a program this test starts is listed with its
// full path, with this test's process as its parent and created after it; the test's own row
// names its own executable.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "control/guard.h"
#include "port/process_table.h"
#include "port/win/text_win.h"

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

const port::ProcessEntry* row(const port::ProcessTable& t, uint32_t pid) {
  for (const port::ProcessEntry& e : t.rows)
    if (e.pid == pid) return &e;
  return nullptr;
}

TEST(ProcessTableWinTest, PathsParentsAndCreationTimes) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring dir =
      std::wstring(tmp) + L"varnok-table-" + std::to_wstring(GetCurrentProcessId()) + L"\\Sub Dir";
  fs::create_directories(dir);
  const std::wstring exe = dir + L"\\vtable.exe";
  fs::copy_file(binDir() + L"\\varnok_test_plugin.exe", exe, fs::copy_options::overwrite_existing);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + exe + L"\"";
  ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  port::ProcessTable table = port::processTable();
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  ASSERT_EQ(table.err, std::nullopt);
  const port::ProcessEntry* self = row(table, GetCurrentProcessId());
  const port::ProcessEntry* child = row(table, pi.dwProcessId);
  ASSERT_NE(self, nullptr);
  ASSERT_NE(child, nullptr);
  wchar_t own[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_EQ(_wcsicmp(port::toWide(self->path).c_str(), std::wstring(own, n).c_str()), 0)
      << self->path;
  EXPECT_EQ(child->image, "vtable.exe");
  EXPECT_EQ(_wcsicmp(port::toWide(child->path).c_str(), exe.c_str()), 0) << child->path;
  EXPECT_EQ(child->parentPid, GetCurrentProcessId());
  EXPECT_NE(self->created, 0u);
  EXPECT_GE(child->created, self->created);

  // What the rule makes of them: the test's child is VARNOK's for a capture only, and the
  // system's own processes are inside the Windows folder.
  guardBasis basis = currentGuardBasis();
  basis.selfCreated = self->created;
  processFacts f{child->image, child->path, child->pid, child->parentPid, child->created};
  EXPECT_EQ(processGuard(basis, f, guardUse::capture), guardReason::varnok);
  EXPECT_EQ(processGuard(basis, f, guardUse::pass), guardReason::none);
  int windowsOwn = 0;
  for (const port::ProcessEntry& e : table.rows)
    if (_stricmp(e.image.c_str(), "services.exe") == 0 ||
        _stricmp(e.image.c_str(), "explorer.exe") == 0) {
      EXPECT_TRUE(insideWindowsFolder(basis.windowsDir, e.path)) << e.image << " " << e.path;
      ++windowsOwn;
    }
  EXPECT_GT(windowsOwn, 0);

  std::error_code ec;
  fs::remove_all(fs::path(dir).parent_path(), ec);
}

}  // namespace
}  // namespace varnok
