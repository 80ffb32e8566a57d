// Tests of the Windows layer against the real facilities, run under Wine: files, the named
// mutex, the registry (and the autostart value written by a settings replacement), hidden
// child processes, the process-event library, the message box, the tray icon and notices.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "control/autostart.h"
#include "control/logon_task_xml.h"
#include "port/desktop_user.h"
#include "port/files.h"
#include "port/launch.h"
#include "port/library.h"
#include "port/logon_task.h"
#include "port/registry.h"
#include "port/system.h"
#include "port/ui.h"
#include "port/win/text_win.h"
#include "port/win/tray_state.h"
#include "services/command_line.h"
#include "services/process_state.h"
#include "services/shell.h"
#include "store/config.h"

namespace varnok {
namespace {

// Paths of the build handed over by the test command line (Linux paths, reached through
// Wine's Z: drive).
std::string gChild, gProcessEventDll, gProgram;

std::string windowsPath(const std::string& unixPath) {
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::string readAll(const std::string& path) {
  std::ifstream in(std::filesystem::path(port::toWide(path)), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Task Scheduler's file of a task in the root folder.
bool taskFileExists(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetSystemDirectoryW(dir, MAX_PATH);
  return GetFileAttributesW((std::wstring(dir) + L"\\Tasks\\" + name).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

std::optional<std::wstring> runValue(const wchar_t* name) {
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                   RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}

class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"varnok 시험 " + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter_++);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string utf8() const { return port::toUtf8(path_); }

 private:
  std::wstring path_;
  static inline int counter_ = 0;
};

TEST(WinFiles, ReplaceAndReadWithNonAsciiPaths) {
  TempDir dir;
  std::string file = dir.utf8() + "\\설정.json";
  port::FileRead missing = port::readFile(file);
  EXPECT_TRUE(missing.missing);
  EXPECT_TRUE(missing.err.has_value());

  ASSERT_FALSE(port::replaceFile(file, "first").has_value());
  ASSERT_FALSE(port::replaceFile(file, std::string("second\0bytes", 12)).has_value());
  port::FileRead r = port::readFile(file);
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.bytes, std::string("second\0bytes", 12));
  EXPECT_FALSE(port::fileExists(file + ".tmp"));  // the temporary file is gone
  DWORD attrs = GetFileAttributesW(port::toWide(file).c_str());
  EXPECT_FALSE(attrs & FILE_ATTRIBUTE_READONLY);
}

// Another program holding the file open: with no sharing it can be neither read nor renamed;
// with only renaming shared it can be moved aside. A move never replaces an existing file.
TEST(WinFiles, HeldFilesAndMovingAside) {
  TempDir dir;
  const std::string file = dir.utf8() + "\\varnok.json";
  const std::string aside = file + ".bak";
  ASSERT_FALSE(port::replaceFile(file, "profiles").has_value());
  ASSERT_FALSE(port::replaceFile(aside, "earlier").has_value());
  EXPECT_TRUE(port::moveFile(file, aside).has_value());
  EXPECT_EQ(readAll(aside), "earlier");
  for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    HANDLE held = CreateFileW(port::toWide(file).c_str(), GENERIC_READ, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    port::FileRead r = port::readFile(file);
    EXPECT_TRUE(r.err.has_value());
    EXPECT_FALSE(r.missing);
    Error moved = port::moveFile(file, file + ".bak.1");
    EXPECT_EQ(moved.has_value(), share == 0);
    CloseHandle(held);
    if (!moved) {
      ASSERT_FALSE(port::moveFile(file + ".bak.1", file).has_value());
    }
  }
  EXPECT_EQ(readAll(file), "profiles");
}

// Another program holding the file while it is replaced: one that lets others read but not
// delete refuses every attempt, so the replacement gives up after its retries (about 1.4 s)
// with the file as it was and no temporary file left; one that lets go during the retries, or
// that allows deletion (ReplaceFileW replaces such a file on Windows), does not stop it.
TEST(WinFiles, ReplacementWhileAnotherHandleHoldsTheFile) {
  TempDir dir;
  const std::string file = dir.utf8() + "\\varnok.json";
  ASSERT_FALSE(port::replaceFile(file, "before").has_value());
  auto hold = [&](DWORD share) {
    return CreateFileW(port::toWide(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  HANDLE held = hold(FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ULONGLONG start = GetTickCount64();
  Error err = port::replaceFile(file, "after");
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_TRUE(err.has_value());
  EXPECT_GE(took, 1300u);
  EXPECT_LT(took, 5000u);
  port::FileRead r = port::readFile(file);  // reading works beside such a holder
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.bytes, "before");
  EXPECT_FALSE(port::fileExists(file + ".tmp"));
  EXPECT_FALSE(port::fileExists(file + ".replaced"));

  // Let go a moment after the first attempt.
  std::thread letGo([held] {
    Sleep(200);
    CloseHandle(held);
  });
  err = port::replaceFile(file, "after");
  letGo.join();
  EXPECT_FALSE(err.has_value()) << *err;
  EXPECT_EQ(readAll(file), "after");

  held = hold(FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  err = port::replaceFile(file, "third");
  CloseHandle(held);
  EXPECT_FALSE(err.has_value()) << *err;
  EXPECT_EQ(readAll(file), "third");
  EXPECT_FALSE(port::fileExists(file + ".tmp"));
  EXPECT_FALSE(port::fileExists(file + ".replaced"));
}

TEST(WinSystem, MutexReportsAnExistingOne) {
  std::string name = "varnok_test_mutex_" + std::to_string(GetCurrentProcessId());
  port::MutexResult first = port::createNamedMutex(name);
  EXPECT_FALSE(first.alreadyExisted);
  EXPECT_FALSE(first.err.has_value());
  port::MutexResult second = port::createNamedMutex(name);
  EXPECT_TRUE(second.alreadyExisted);
}

TEST(WinSystem, DirectoriesAndEnvironment) {
  TempDir dir;
  port::PathResult before = port::currentDir();
  ASSERT_FALSE(before.err.has_value());
  ASSERT_FALSE(port::setCurrentDir(dir.utf8()).has_value());
  EXPECT_EQ(port::currentDir().path, dir.utf8());
  port::setCurrentDir(before.path);
  EXPECT_TRUE(port::setCurrentDir(dir.utf8() + "\\no such dir").has_value());

  port::PathResult exe = port::exePath();
  ASSERT_FALSE(exe.err.has_value());
  EXPECT_NE(exe.path.find("varnok_win_tests.exe"), std::string::npos);
  EXPECT_FALSE(port::systemDirectory().path.empty());

  SetEnvironmentVariableW(L"VARNOK_TEST_ENV", L"값");
  EXPECT_EQ(port::getEnv("VARNOK_TEST_ENV"), "값");
  EXPECT_FALSE(port::getEnv("VARNOK_TEST_UNSET").has_value());
}

TEST(WinRegistry, SetAndDeleteUnderTheRunKey) {
  ASSERT_FALSE(port::regSetString(kRunKey, 0xF003F, "VARNOK_TEST", "\"C:\\x\\VARNOK.exe\" ").err);
  EXPECT_EQ(runValue(L"VARNOK_TEST"), L"\"C:\\x\\VARNOK.exe\" ");
  EXPECT_FALSE(port::regDeleteValue(kRunKey, 0xF003F, "VARNOK_TEST").err);
  EXPECT_FALSE(runValue(L"VARNOK_TEST").has_value());
  port::RegWrite again = port::regDeleteValue(kRunKey, 0xF003F, "VARNOK_TEST");
  EXPECT_TRUE(again.err.has_value());
  EXPECT_FALSE(again.openErr.has_value());
  port::RegWrite noKey = port::regSetString("SOFTWARE\\NoSuchVendor\\NoSuchKey", 0xF003F, "x", "y");
  EXPECT_TRUE(noKey.openErr.has_value());
  // A path with an empty key name is refused before it reaches the registry, though Wine would
  // open it.
  port::RegWrite doubled = port::regSetString(
      "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run", 0xF003F, "VARNOK_TEST", "x");
  EXPECT_TRUE(doubled.openErr.has_value());
  EXPECT_FALSE(runValue(L"VARNOK_TEST").has_value());
}

TEST(WinRegistry, SettingsReplacementMirrorsBootRun) {
  TempDir dir;
  port::PathResult before = port::currentDir();
  ASSERT_FALSE(port::setCurrentDir(dir.utf8()).has_value());
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                     L"VARNOK");
  appConfig.store(varnokConfig{});

  varnokConfig on{};
  on.BootRun = true;
  std::string text = R"({"BootRun":true})";
  replaceConfig(appConfig, on, text);
  // The executable's own path and name, not the current folder's VARNOK.exe.
  port::PathResult exe = port::exePath();
  ASSERT_FALSE(exe.err.has_value());
  EXPECT_EQ(runValue(L"VARNOK"), L"\"" + port::toWide(exe.path) + L"\" ");
  EXPECT_EQ(readAll(dir.utf8() + "\\config.json"), text);

  const std::wstring task = port::toWide(logonTaskName(port::processUser().sid));
  EXPECT_TRUE(taskFileExists(task.c_str()));

  replaceConfig(appConfig, varnokConfig{}, "{}");
  EXPECT_FALSE(runValue(L"VARNOK").has_value());
  EXPECT_FALSE(taskFileExists(task.c_str()));
  port::setCurrentDir(before.path);
}

// The Task Scheduler takes the definition (Wine keeps the task's file but not its content).
TEST(WinTaskScheduler, RegisterAndDeleteALogonTask) {
  port::AccountResult user = port::processUser();
  ASSERT_FALSE(user.err.has_value());
  EXPECT_EQ(user.sid.rfind("S-1-", 0), 0u) << user.sid;
  const std::string name = "VARNOK_TEST_" + std::to_string(GetCurrentProcessId());
  const std::wstring wideName = port::toWide(name);
  const std::string xml = logonTaskXml("C:\\Program Files\\설치 & 폴더\\VARNOK.exe",
                                       "C:\\Program Files\\설치 & 폴더", user.sid, user.userId);
  ASSERT_FALSE(port::registerLogonTask(name, xml).has_value());
  EXPECT_TRUE(taskFileExists(wideName.c_str()));
  EXPECT_FALSE(port::registerLogonTask(name, xml).has_value());  // replaced, not refused
  EXPECT_TRUE(port::registerLogonTask(name + "_bad", "not xml").has_value());
  port::TaskDeletion deleted = port::deleteLogonTask(name);
  EXPECT_TRUE(deleted.existed && !deleted.err);
  EXPECT_FALSE(taskFileExists(wideName.c_str()));
  deleted = port::deleteLogonTask(name);  // no such task: nothing to delete, no error
  EXPECT_TRUE(!deleted.existed && !deleted.err) << deleted.err.value_or("");
}

TEST(WinLaunch, HiddenChildGetsEachArgumentWhole) {
  TempDir dir;
  std::string out = dir.utf8() + "\\child.txt";
  SetEnvironmentVariableW(L"VARNOK_CHILD_OUT", port::toWide(out).c_str());
  SetEnvironmentVariableW(L"VARNOK_CHILD_EXIT", L"0");
  std::vector<std::string> args = {"a b",        "quote\"in",   "",     "trail\\",
                                   "dir with\\", "서비스 이름", "x&y|z"};
  EXPECT_FALSE(execCommandRun(gChild, args).has_value());
  EXPECT_EQ(
      readAll(out),
      "hidden=1 nul=1 argc=7\n[a b]\n[quote\"in]\n[]\n[trail\\]\n[dir with\\]\n[서비스 이름]\n"
      "[x&y|z]\n");

  SetEnvironmentVariableW(L"VARNOK_CHILD_EXIT", L"1");
  EXPECT_TRUE(execCommandRun(gChild, {}).has_value());
  EXPECT_FALSE(execCommandStart(gChild, {}).has_value());
  EXPECT_TRUE(execCommandRun(dir.utf8() + "\\missing.exe", {}).has_value());
  EXPECT_TRUE(execCommandStart("varnok-no-such-program", {}).has_value());
  SetEnvironmentVariableW(L"VARNOK_CHILD_EXIT", nullptr);
  SetEnvironmentVariableW(L"VARNOK_CHILD_OUT", nullptr);
}

// Polls for up to 20 s until the condition holds.
template <typename Cond>
bool eventually(Cond cond) {
  for (int i = 0; i < 400; ++i) {
    if (cond()) return true;
    Sleep(50);
  }
  return cond();
}

// The process id that a copy started by "--breakaway=" wrote ("left" or "stayed"), or 0.
DWORD copyPid(const std::string& text, const std::string& which) {
  size_t at = text.find(which + " pid=");
  return at == std::string::npos ? 0
                                 : std::strtoul(text.c_str() + at + which.size() + 5, nullptr, 10);
}

bool runs(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return false;
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

// Wine answers a job's limits with zeros (it keeps them, as the breakaway below shows).
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void endProcess(DWORD pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
  }
}

// A kept child (an uninstaller) runs in a job that lets its children break away, as
// uninstallers that start their real worker with CREATE_BREAKAWAY_FROM_JOB need. It is
// followed through the job: while a process that it started without breaking away runs, it
// still runs; what broke away is no longer followed.
TEST(WinLaunch, AKeptChildMayStartAWorkerThatBreaksAwayFromItsJob) {
  TempDir dir;
  const std::string out = dir.utf8() + "\\breakaway.txt";
  port::LaunchOptions options;
  options.keepChild = true;
  port::LaunchResult r =
      port::launchChild(gChild, buildCommandLine(gChild, {"--breakaway=" + out}), options);
  ASSERT_EQ(r.err, std::nullopt);
  ASSERT_NE(r.child, 0u);
  ASSERT_TRUE(eventually([&] {
    const std::string t = readAll(out);
    return copyPid(t, "left") && copyPid(t, "stayed");
  })) << readAll(out);
  const std::string text = readAll(out);
  const DWORD left = copyPid(text, "left"), stayed = copyPid(text, "stayed");
  unsigned long flags = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "in-job=1 limits=0x%lx", &flags), 1) << text;
  if (!underWine()) {
    EXPECT_EQ(flags, static_cast<unsigned long>(JOB_OBJECT_LIMIT_BREAKAWAY_OK)) << text;
  }
  EXPECT_NE(text.find("breakaway=ok\n"), std::string::npos) << text;
  EXPECT_NE(text.find("left pid=" + std::to_string(left) + " in-job=0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("stayed pid=" + std::to_string(stayed) + " in-job=1\n"), std::string::npos)
      << text;
  // The first process ends at once; the copy that stayed in the job keeps it running.
  Sleep(300);
  EXPECT_TRUE(port::childRunning(r.child));
  endProcess(stayed);
  EXPECT_TRUE(eventually([&] { return !port::childRunning(r.child); }));
  EXPECT_TRUE(runs(left));
  port::releaseChild(r.child);
  endProcess(left);
}

// Without the limit a breakaway is refused, as Windows documents (and Wine does too): what the
// job above guards against.
TEST(WinLaunch, BreakawayFromAJobThatDoesNotAllowIt) {
  TempDir dir;
  const std::string out = dir.utf8() + "\\refused.txt";
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  std::wstring line = port::toWide(buildCommandLine(gChild, {"--breakaway=" + out}));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(port::toWide(gChild).c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
  ASSERT_TRUE(AssignProcessToJobObject(job, pi.hProcess));
  ResumeThread(pi.hThread);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(job);
  const std::string text = readAll(out);
  EXPECT_NE(text.find("breakaway=error 5\n"), std::string::npos) << text;  // access denied
  EXPECT_EQ(copyPid(text, "left"), 0u) << text;
  endProcess(copyPid(text, "left"));
  ASSERT_TRUE(eventually([&] { return copyPid(readAll(out), "stayed") != 0; })) << readAll(out);
  endProcess(copyPid(readAll(out), "stayed"));
}

TEST(WinLaunch, BareNamesAreFoundOnTheSearchPath) {
  port::FoundProgram cmd = port::findProgram("cmd.exe");
  ASSERT_FALSE(cmd.err.has_value());
  EXPECT_NE(cmd.path.find("\\"), std::string::npos);
  EXPECT_TRUE(port::findProgram("varnok-no-such-program").err.has_value());
}

TEST(WinLibrary, ProcessEventEntries) {
  port::LoadedLibrary lib = port::loadLibrary(gProcessEventDll);
  ASSERT_FALSE(lib.err.has_value()) << *lib.err;
  port::ExportAddress init = port::findExport(lib.handle, "InitProcessEvent");
  port::ExportAddress destroy = port::findExport(lib.handle, "DestroyProcessEvent");
  ASSERT_NE(init, nullptr);
  ASSERT_NE(destroy, nullptr);
  EXPECT_EQ(port::findExport(lib.handle, "NoSuchEntry"), nullptr);
  port::ExportAddress setSecret = port::findExport(lib.handle, "SetProcessEventSecret");
  ASSERT_NE(setSecret, nullptr);
  port::callSetProcessEventSecret(setSecret, std::string(64, 'a'));
  port::callInitProcessEvent(init, 30111);
  port::callDestroyProcessEvent(destroy);
  EXPECT_TRUE(port::loadLibrary(windowsPath("/nonexistent/ProcessEvent.dll")).err.has_value());
}

// Presses OK on the first message box with this caption that shows up.
std::thread dismissBox(const std::wstring& caption, std::atomic<bool>& seen) {
  return std::thread([caption, &seen] {
    for (int i = 0; i < 200; ++i) {
      if (HWND box = FindWindowW(nullptr, caption.c_str())) {
        seen = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(50);
    }
  });
}

// The manifest that ships inside VARNOK.exe, as the system reads it: per-monitor DPI aware
// (V2 where the system has it, then V1; "true/pm" for systems without dpiAwareness), and
// still asking for administrator rights.
TEST(WinManifest, TheProgramDeclaresPerMonitorDpiAwareness) {
  if (gProgram.empty()) GTEST_SKIP() << "no VARNOK.exe given";
  const std::wstring exe = port::toWide(gProgram);
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << GetLastError();
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(image, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(image, found));
  FreeLibrary(image);
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);

  // The settings as the loader takes them from the manifest's activation context.
  ACTCTXW ctx{};
  ctx.cbSize = sizeof ctx;
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ctx.lpSource = exe.c_str();
  ctx.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE actCtx = CreateActCtxW(&ctx);
  ASSERT_NE(actCtx, INVALID_HANDLE_VALUE) << GetLastError();
  using querySettings = BOOL(WINAPI*)(DWORD, HANDLE, PCWSTR, PCWSTR, PWSTR, SIZE_T, SIZE_T*);
  auto query = reinterpret_cast<querySettings>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryActCtxSettingsW")));
  ASSERT_NE(query, nullptr);
  auto setting = [&](const wchar_t* ns, const wchar_t* name) {
    wchar_t buf[128] = L"";
    SIZE_T written = 0;
    if (!query(0, actCtx, ns, name, buf, 128, &written)) return std::string("(none)");
    return port::toUtf8(buf);
  };
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
            "PerMonitorV2, PerMonitor");
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
            "true/pm");
  ReleaseActCtx(actCtx);
}

TEST(WinUi, MessageBoxShowsAndReturnsTheButton) {
  std::atomic<bool> seen{false};
  std::thread closer = dismissBox(L"::알림::", seen);
  int result = port::messageBox(0, "ProcessEvent.dll 을 로드할 수 없습니다.", "::알림::", 0);
  closer.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(result, IDOK);
}

TEST(WinUi, TrayIconMenuCommandsAndBalloonNotice) {
  SetEnvironmentVariableW(L"VARNOK_TASKBAR_WAIT_MS", L"60000");
  // A notice before the icon exists (the start notice) is handed over at once and shown on
  // the icon when it comes up.
  port::Notice early{"VARNOK", "실행안내", "Quillo's VARNOK가 실행되었습니다.", "", "short"};
  EXPECT_FALSE(port::showNotice(early).has_value());
  ASSERT_FALSE(port::trayCreate().has_value());
  EXPECT_TRUE(port::trayExists());
  ASSERT_FALSE(port::trayShow(8, "VARNOK").has_value());
  // At the small-icon size of the taskbar's DPI (this program has no icon group 8: it is the
  // system's application icon, which LoadIcon gives at the large size).
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  const UINT dpi = taskbar ? GetDpiForWindow(taskbar) : GetDpiForSystem();
  EXPECT_EQ(port::trayIconPixels(), GetSystemMetricsForDpi(SM_CXSMICON, dpi)) << dpi << " DPI";
  // A NIM_ADD that fails although the icon is there (a time-out that took effect, here an
  // icon added already): the icon is found, without waiting for a taskbar at all.
  SetEnvironmentVariableW(L"VARNOK_TASKBAR_WAIT_MS", L"0");
  EXPECT_FALSE(port::trayShow(8, "VARNOK").has_value());
  SetEnvironmentVariableW(L"VARNOK_TASKBAR_WAIT_MS", L"60000");
  port::trayAddMenuItem("관리페이지 열기", 0x8402);
  port::trayAddMenuSeparator(0x8401);
  port::trayAddMenuItem("종료", 0x8403);

  // A notice with the icon up: the toast service, or a balloon on the icon where Wine has none.
  port::Notice n{"VARNOK", "플러그인 정지", "1 개의 프로그램과 0 개의 서비스가 정지되었습니다.",
                 "C:\\nowhere\\www\\varnok.png", "short"};
  EXPECT_FALSE(port::showNotice(n).has_value());

  // Choosing rows arrives as commands on this thread, inside the loop.
  HWND window = FindWindowW(L"VARNOK_TrayWindow", nullptr);
  ASSERT_NE(window, nullptr);
  // Explorer restarting loses every icon and broadcasts TaskbarCreated: the icon comes back.
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = window;
  nid.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  PostMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  PostMessageW(window, WM_COMMAND, 0x8402, 0);
  PostMessageW(window, WM_COMMAND, 0x8403, 0);
  auto iconPresent = [&] {
    NOTIFYICONDATAW probe = nid;
    probe.uFlags = NIF_TIP;
    wcscpy_s(probe.szTip, L"VARNOK");
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
  };
  EXPECT_FALSE(iconPresent());
  std::vector<uint32_t> got;
  DWORD self = GetCurrentThreadId();
  Error loop = port::trayRunLoop(
      [&](uint32_t id) {
        EXPECT_EQ(GetCurrentThreadId(), self);
        got.push_back(id);
        if (id == 0x8402) {
          EXPECT_TRUE(iconPresent());
        }
        if (id == 0x8403) PostQuitMessage(0);
      },
      {});
  EXPECT_FALSE(loop.has_value());
  EXPECT_EQ(got, (std::vector<uint32_t>{0x8402, 0x8403}));
  EXPECT_FALSE(port::trayRemove().has_value());
}

}  // namespace
}  // namespace varnok

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: varnok_win_tests CHILD_EXE PROCESS_EVENT_DLL [VARNOK_EXE]\n");
    return 2;
  }
  varnok::gChild = varnok::windowsPath(argv[1]);
  varnok::gProcessEventDll = varnok::windowsPath(argv[2]);
  if (argc > 3) varnok::gProgram = varnok::windowsPath(argv[3]);
  return RUN_ALL_TESTS();
}
