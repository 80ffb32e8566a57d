// A stand-in for another copy of VARNOK in the tests of "--quit" and of the uninstaller: a
// hidden top-level window of the tray's class titled "VARNOK", as the program makes it.
// Copied under the name VARNOK.exe into another folder it is, to the system, a VARNOK.exe that
// runs from elsewhere. It writes "pid N" to the file named by its first argument, then one line
// for every request to end that reaches its window ("command ID", "close", "endsession"), and
// stays up, ignoring them, until it is ended from outside. Given a switch instead ("--quit",
// say) it exits at once with status 0, as a VARNOK.exe from before that switch does while
// another copy runs; so, put in the install folder, it is an installed copy that does not end
// when asked.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

void append(const std::wstring& logPath, const std::string& line) {
  HANDLE f = CreateFileW(logPath.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* log = reinterpret_cast<const std::wstring*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!log) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_COMMAND:
      append(*log, "command " + std::to_string(LOWORD(wp)));
      return 0;
    case WM_CLOSE:
      append(*log, "close");
      return 0;
    case WM_QUERYENDSESSION:
      append(*log, "endsession");
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE self, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::wstring logPath = argv[1];
  if (logPath.rfind(L"--", 0) == 0) return 0;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = self;
  wc.lpszClassName = L"VARNOK_TrayWindow";
  if (!RegisterClassExW(&wc)) return 3;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"VARNOK", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, self, nullptr);
  if (!hwnd) return 4;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&logPath));
  append(logPath, "pid " + std::to_string(GetCurrentProcessId()));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
