/*
 * Wraps process-wide Windows calls behind UTF-8 strings: the executable's path, the working
 * folder, the system folder, a named mutex, environment variables, console output and process
 * exit. Paths use either a size-then-fill pair of calls or a doubling buffer, and failures come
 * back as error text.
 */
#include <windows.h>

#include "port/system.h"
#include "port/win/text_win.h"

namespace varnok::port {

PathResult exePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {"", errorText(GetLastError())};
    // GetModuleFileNameW returns the buffer size when the path was cut, so only a smaller count
    // means the whole path fit. The buffer doubles from MAX_PATH (260, 520, ... 33280), and the
    // path counts as too long once a buffer of 32768 or more is still too small.
    if (n < buf.size()) return {toUtf8(std::wstring_view(buf.data(), n)), std::nullopt};
    if (buf.size() >= 32768) return {"", "executable path too long"};
    buf.resize(buf.size() * 2);
  }
}

PathResult currentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {"", errorText(GetLastError())};
  std::wstring buf(n, L'\0');
  // The sizing call counts the terminator and the filling call does not. A result not below the
  // buffer size means the folder changed between the two calls.
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0 || n >= buf.size()) return {"", errorText(GetLastError())};
  buf.resize(n);
  return {toUtf8(buf), std::nullopt};
}

Error setCurrentDir(const std::string& dir) {
  if (!SetCurrentDirectoryW(toWide(dir).c_str())) return errorText(GetLastError());
  return std::nullopt;
}

PathResult systemDirectory() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {"", errorText(GetLastError())};
  return {toUtf8(std::wstring_view(buf, n)), std::nullopt};
}

MutexResult createNamedMutex(const std::string& name) {
  HANDLE h = CreateMutexW(nullptr, FALSE, toWide(name).c_str());
  // The last error is read at once, before any other call can change it. ERROR_ALREADY_EXISTS is
  // reported even though a handle to the existing mutex comes back.
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return {true, std::nullopt};
  if (!h) return {false, errorText(code)};
  return {false, std::nullopt};  // the handle stays open for the life of the process
}

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = toWide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring buf(n, L'\0');
  // The second count leaves out the terminator, hence the resize.
  n = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(n);
  return toUtf8(buf);
}

void printLine(const std::string& line) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD wrote = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

void exitProcess(int status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace varnok::port
