// Looks at VARNOK's tray icon from another process: tray_probe.exe present|delete|broadcast.
// "present" exits 0 when the icon is in the notification area (a NIM_MODIFY that changes
// nothing succeeds), 1 when not; "delete" removes it, as a restarting Explorer loses it;
// "broadcast" posts "TaskbarCreated" to every top-level window, as a new Explorer does.
// Exit status 3 when VARNOK's tray window is not found.
#include <windows.h>

#include <shellapi.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring what = argv[1];
  if (what == L"broadcast") {
    UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
    return PostMessageW(HWND_BROADCAST, msg, 0, 0) ? 0 : 1;
  }
  HWND hwnd = FindWindowW(L"VARNOK_TrayWindow", nullptr);
  if (!hwnd) return 3;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = hwnd;
  nid.uID = 1;
  if (what == L"present") return Shell_NotifyIconW(NIM_MODIFY, &nid) ? 0 : 1;
  if (what == L"delete") return Shell_NotifyIconW(NIM_DELETE, &nid) ? 0 : 1;
  return 2;
}
