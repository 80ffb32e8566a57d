#include <windows.h>

#include "port/launch.h"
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

LaunchResult launchHidden(const std::string& programPath, const std::string& commandLine,
                          bool wait) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return {"cannot open the null device", 0};

  // Only the null device is handed to the child, whatever else is inheritable.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attrBuf(size, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  bool haveList = InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul,
                                            sizeof(nul), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nul;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = nul;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (haveList) {
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::wstring app = toWide(programPath);
  std::wstring line = toWide(commandLine);
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           nullptr, &si.StartupInfo, &pi);
  DWORD code = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(attrs);
  CloseHandle(nul);
  if (!ok) return {errorText(code), 0};

  LaunchResult r;
  if (wait) {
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

}  // namespace varnok::port
