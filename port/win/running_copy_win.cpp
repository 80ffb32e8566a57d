// The tray windows of this desktop, the processes behind them and their executables, for the
// "--quit" switch.
#include <windows.h>

#include "port/running_copy.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

// The path made full (GetFullPathNameW) and long (GetLongPathNameW, which needs the file to
// exist); each step that fails leaves the path as it was.
std::wstring fullLongPath(const std::wstring& path) {
  std::wstring full = path;
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n > 0) {
    std::wstring buf(n, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), n, buf.data(), nullptr);
    if (got > 0 && got < n) full.assign(buf.data(), got);
  }
  n = GetLongPathNameW(full.c_str(), nullptr, 0);
  if (n == 0) return full;
  std::wstring buf(n, L'\0');
  DWORD got = GetLongPathNameW(full.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return full;
  buf.resize(got);
  return buf;
}

}  // namespace

std::vector<TrayWindow> trayWindows() {
  std::vector<TrayWindow> found;
  std::wstring cls = toWide(kTrayWindowClass);
  HWND after = nullptr;
  // FindWindowExW with no parent walks the top-level windows of this thread's desktop.
  while (HWND w = FindWindowExW(nullptr, after, cls.c_str(), nullptr)) {
    DWORD pid = 0;
    if (GetWindowThreadProcessId(w, &pid) && pid != 0)
      found.push_back({reinterpret_cast<uintptr_t>(w), pid});
    after = w;
    if (found.size() > 64) break;  // a desktop holds a handful; never loop on a changing list
  }
  return found;
}

uint32_t windowProcessId(uintptr_t window) {
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &pid)) return 0;
  return pid;
}

OpenedProcess openProcess(uint32_t pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (!h) return {0, errorText(GetLastError())};
  return {reinterpret_cast<uintptr_t>(h), std::nullopt};
}

void closeProcess(uintptr_t process) {
  if (process) CloseHandle(reinterpret_cast<HANDLE>(process));
}

PathResult processImagePath(uintptr_t process) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = static_cast<DWORD>(buf.size());
    if (QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(process), 0, buf.data(), &n))
      return {toUtf8(std::wstring_view(buf.data(), n)), std::nullopt};
    DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) return {"", errorText(code)};
    buf.resize(buf.size() * 2);
  }
}

Error postTrayCommand(uintptr_t window, uint32_t commandId) {
  // A menu row's command: WM_COMMAND with the row's identifier and 0 as the source.
  if (!PostMessageW(reinterpret_cast<HWND>(window), WM_COMMAND, MAKEWPARAM(commandId, 0), 0))
    return errorText(GetLastError());
  return std::nullopt;
}

ProcessEnd waitForProcess(uintptr_t process, uint32_t ms) {
  HANDLE h = reinterpret_cast<HANDLE>(process);
  DWORD r = WaitForSingleObject(h, ms);
  if (r == WAIT_TIMEOUT) return {false, 0, std::nullopt};
  if (r != WAIT_OBJECT_0) return {false, 0, errorText(GetLastError())};
  DWORD status = 0;
  if (!GetExitCodeProcess(h, &status)) return {true, 0, errorText(GetLastError())};
  return {true, status, std::nullopt};
}

bool samePath(const std::string& a, const std::string& b) {
  std::wstring wa = fullLongPath(toWide(a)), wb = fullLongPath(toWide(b));
  if (wa.empty() || wb.empty()) return false;
  // Ordinal, ignoring case: the comparison the file system makes of names, not the user's
  // language's.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace varnok::port
