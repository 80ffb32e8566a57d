// The idle benchmark's point of comparison: the least a Win32 program with a notification-area
// icon needs. A hidden window, one icon (IDI_APPLICATION with a tooltip) and a message loop.
// Wine's tray may take a few seconds to come up, so NIM_ADD is retried every 500 ms for up to
// 30 s. When the environment variable TRAY_BASELINE_MARK names a file, "icon-added" (or
// "icon-failed") is written to it once the outcome is known.
#include <windows.h>

#include <shellapi.h>

namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 500;
constexpr int kMaxTries = 60;  // 30 s

NOTIFYICONDATAW iconData;
int tries = 0;

void mark(const char* text, DWORD len) {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"TRAY_BASELINE_MARK", path, 1024);
  if (n == 0 || n >= 1024) return;
  HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(h, text, len, &wrote, nullptr);
  CloseHandle(h);
}

// One NIM_ADD attempt; true when the outcome is final (added, or out of tries).
bool tryAdd() {
  ++tries;
  if (Shell_NotifyIconW(NIM_ADD, &iconData)) {
    mark("icon-added\n", 11);
    return true;
  }
  if (tries >= kMaxTries) {
    mark("icon-failed\n", 12);
    return true;
  }
  return false;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kRetryTimer) {
    if (tryAdd()) KillTimer(hwnd, kRetryTimer);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE self, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = windowProc;
  wc.hInstance = self;
  wc.lpszClassName = L"TrayBaselineWindow";
  if (!RegisterClassExW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"tray_baseline", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, self, nullptr);
  if (!hwnd) return 1;

  iconData.cbSize = sizeof(iconData);
  iconData.hWnd = hwnd;
  iconData.uID = kIconId;
  iconData.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  iconData.uCallbackMessage = kCallbackMessage;
  iconData.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  lstrcpynW(iconData.szTip, L"tray_baseline", ARRAYSIZE(iconData.szTip));
  if (!tryAdd()) SetTimer(hwnd, kRetryTimer, kRetryMs, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Shell_NotifyIconW(NIM_DELETE, &iconData);
  return 0;
}
