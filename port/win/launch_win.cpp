#include <windows.h>

#include <userenv.h>

#include "port/launch.h"
#include "port/win/shell_win.h"
#include "port/win/text_win.h"

namespace varnok::port {

FoundProgram findProgram(const std::string& program) {
  std::wstring name = toWide(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    DWORD attrs = GetFileAttributesW(name.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return {"", "program not found: " + program};
    return {program, std::nullopt};
  }
  wchar_t buf[MAX_PATH * 2];
  DWORD n = SearchPathW(nullptr, name.c_str(), L".exe", MAX_PATH * 2, buf, nullptr);
  if (n == 0 || n >= MAX_PATH * 2) return {"", "program not found: " + program};
  return {toUtf8(std::wstring_view(buf, n)), std::nullopt};
}

namespace {

// What a ChildHandle points to: the process, and the job that holds it and whatever it
// starts (absent when the process could not be put in a job of its own).
struct Child {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
};

// Puts the suspended process into a new job so that its own children can be followed too.
// The job sets no limit but one: a child created with CREATE_BREAKAWAY_FROM_JOB may leave it
// (without that, Windows refuses such a child with access denied, and an uninstaller that
// starts its worker that way fails). A child that leaves is no longer followed: the job's
// processes are the uninstaller and whatever it starts without breaking away, and it counts
// as running while any of them runs. Children are not let out silently: what is started
// without the flag stays in the job and is followed. When the limit cannot be set, there is
// no job and the process alone is followed.
HANDLE jobFor(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
      AssignProcessToJobObject(job, process))
    return job;
  CloseHandle(job);
  return nullptr;
}

// The shell's token as a primary token of its own, with the user's environment block for it.
struct UserStart {
  HANDLE token = nullptr;
  void* environment = nullptr;
  Error err;
};

UserStart desktopUserStart() {
  ShellToken shell = shellToken(TOKEN_QUERY | TOKEN_DUPLICATE);
  if (shell.err) return {nullptr, nullptr, shell.err};
  UserStart out;
  BOOL ok = DuplicateTokenEx(shell.token, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
                             nullptr, SecurityImpersonation, TokenPrimary, &out.token);
  DWORD code = GetLastError();
  CloseHandle(shell.token);
  if (!ok) return {nullptr, nullptr, "DuplicateTokenEx failed: " + errorText(code)};
  if (!CreateEnvironmentBlock(&out.environment, out.token, FALSE)) {
    code = GetLastError();
    CloseHandle(out.token);
    return {nullptr, nullptr, "CreateEnvironmentBlock failed: " + errorText(code)};
  }
  return out;
}

void release(UserStart& user) {
  if (user.environment) DestroyEnvironmentBlock(user.environment);
  if (user.token) CloseHandle(user.token);
}

}  // namespace

LaunchResult launchChild(const std::string& programPath, const std::string& commandLine,
                         const LaunchOptions& options) {
  UserStart user;
  if (options.asDesktopUser) {
    user = desktopUserStart();
    if (user.err) return {user.err, 0, 0};
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) {
    release(user);
    return {"cannot open the null device", 0, 0};
  }

  // Only the null device is handed to the child, whatever else is inheritable. The start as the
  // user takes a plain STARTUPINFOW, without the list.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attrBuf(size, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  bool haveList = !options.asDesktopUser && InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul,
                                            sizeof(nul), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = options.visible ? SW_SHOWNORMAL : SW_HIDE;
  si.StartupInfo.hStdInput = nul;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = nul;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (haveList) {
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  bool keep = options.keepChild && !options.wait;
  if (keep) flags |= CREATE_SUSPENDED;  // into its job before it can start anything

  std::wstring app = toWide(programPath);
  std::wstring line = toWide(commandLine);
  std::wstring dir = toWide(options.workingDir);
  const wchar_t* appName = app.empty() ? nullptr : app.c_str();
  const wchar_t* dirName = dir.empty() ? nullptr : dir.c_str();
  PROCESS_INFORMATION pi{};
  BOOL ok;
  if (options.asDesktopUser) {
    // The user's token is not VARNOK's: the process is created through the Secondary Logon
    // service, which needs SeImpersonatePrivilege (administrators hold it). It runs in VARNOK's
    // session, on the interactive desktop, which the user at it may use.
    wchar_t desktop[] = L"winsta0\\default";
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
    si.StartupInfo.lpDesktop = desktop;
    ok = CreateProcessWithTokenW(user.token, 0, appName, line.data(), flags, user.environment,
                                 dirName, &si.StartupInfo, &pi);
  } else {
    ok = CreateProcessW(appName, line.data(), nullptr, nullptr, TRUE, flags, nullptr, dirName,
                        &si.StartupInfo, &pi);
  }
  DWORD code = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(attrs);
  CloseHandle(nul);
  release(user);
  if (!ok) return {errorText(code), 0, 0};

  LaunchResult r;
  if (keep) {
    auto* child = new Child{pi.hProcess, jobFor(pi.hProcess)};
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    r.child = reinterpret_cast<ChildHandle>(child);
    return r;
  }
  if (options.wait) {
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0) {
      r.err = errorText(GetLastError());
    } else {
      DWORD exitCode = 0;
      if (!GetExitCodeProcess(pi.hProcess, &exitCode)) r.err = errorText(GetLastError());
      r.exitCode = exitCode;
    }
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return r;
}

LaunchResult launchHidden(const std::string& programPath, const std::string& commandLine,
                          bool wait) {
  LaunchOptions options;
  options.wait = wait;
  return launchChild(programPath, commandLine, options);
}

bool childRunning(ChildHandle handle) {
  const auto* child = reinterpret_cast<const Child*>(handle);
  if (!child) return false;
  if (child->job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (QueryInformationJobObject(child->job, JobObjectBasicAccountingInformation, &info,
                                  sizeof info, nullptr))
      return info.ActiveProcesses > 0;
  }
  return WaitForSingleObject(child->process, 0) == WAIT_TIMEOUT;
}

void releaseChild(ChildHandle handle) {
  auto* child = reinterpret_cast<Child*>(handle);
  if (!child) return;
  if (child->job) CloseHandle(child->job);
  CloseHandle(child->process);
  delete child;
}

}  // namespace varnok::port
