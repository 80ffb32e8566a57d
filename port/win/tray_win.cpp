// The notification-area icon: a hidden window on the main thread owns the icon and its popup
// menu. The icon comes back when Explorer restarts (the TaskbarCreated broadcast, which the
// elevated program lets through from the non-elevated Explorer). The program is per-monitor
// DPI aware (its manifest): the icon is loaded at the small-icon size of the taskbar's DPI and
// loaded again when that DPI changes.
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "port/locking.h"
#include "port/ui.h"
#include "port/win/text_win.h"
#include "port/win/tray_state.h"

namespace varnok::port {

namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kReAddTimer = 1;
constexpr UINT_PTR kMenuTimer = 2;  // a left click opens the menu once no second click came
constexpr int kReAddTries = 60;     // one a second
constexpr wchar_t kWindowClass[] = L"VARNOK_TrayWindow";

// The tray object. Created once on the main thread; the notice code reads it from other tasks
// under mu. The window, the menu and the broadcast's message are set before the object is
// published and never change.
struct Tray {
  mutex mu;
  HWND hwnd = nullptr;
  HMENU menu = nullptr;
  UINT taskbarCreated = 0;
  HICON icon VARNOK_GUARDED_BY(mu) = nullptr;
  // loaded for its size (destroyed when replaced), not the shared one
  bool ownsIcon VARNOK_GUARDED_BY(mu) = false;
  int iconResource VARNOK_GUARDED_BY(mu) = 0;
  int iconSize VARNOK_GUARDED_BY(mu) = 0;  // the side in pixels it was loaded for
  std::wstring tooltip VARNOK_GUARDED_BY(mu);
  bool visible VARNOK_GUARDED_BY(mu) = false;
  int reAddTriesLeft VARNOK_GUARDED_BY(mu) = 0;
  const std::function<void(uint32_t)>* onCommand = nullptr;
  const std::function<void()>* onMenuOpened = nullptr;
  std::function<void()> onDoubleClick;  // main thread only
  bool skipNextLeftUp = false;          // the release that ends a double click
};
Tray* tray = nullptr;

NOTIFYICONDATAW iconData() VARNOK_REQUIRES(tray->mu) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = tray->hwnd;
  nid.uID = kIconId;
  nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  nid.uCallbackMessage = kCallbackMessage;
  nid.hIcon = tray->icon;
  wcsncpy_s(nid.szTip, tray->tooltip.c_str(), _TRUNCATE);
  return nid;
}

// Adds the icon. A NIM_ADD that reports a failure (a time-out, say) may still have taken
// effect, and then every later NIM_ADD fails: an icon that NIM_MODIFY finds is there.
bool addIcon() VARNOK_REQUIRES(tray->mu) {
  NOTIFYICONDATAW nid = iconData();
  if (Shell_NotifyIconW(NIM_ADD, &nid)) return true;
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

// A balloon that arrived before the icon was visible (the start notice comes before the
// tray exists). Its lock is taken after the tray's when both are held.
struct PendingBalloon {
  mutex mu VARNOK_ACQUIRED_AFTER(tray->mu);
  bool waiting VARNOK_GUARDED_BY(mu) = false;
  std::wstring title VARNOK_GUARDED_BY(mu), text VARNOK_GUARDED_BY(mu);
};
PendingBalloon pending;

bool showBalloon(const std::wstring& title, const std::wstring& text) VARNOK_REQUIRES(tray->mu) {
  NOTIFYICONDATAW nid = iconData();
  nid.uFlags = NIF_INFO;
  wcsncpy_s(nid.szInfoTitle, title.c_str(), _TRUNCATE);
  wcsncpy_s(nid.szInfo, text.c_str(), _TRUNCATE);
  nid.dwInfoFlags = NIIF_INFO;
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

// The DPI of the taskbar that holds the notification area (the primary one), as this
// per-monitor aware program sees it; the system DPI when there is no taskbar window.
UINT taskbarDpi() {
  if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr))
    if (UINT dpi = GetDpiForWindow(taskbar)) return dpi;
  return GetDpiForSystem();
}

// An icon at cx by cy: of the program's icon group, or with a null module of the system's
// icons. The group's image of that size, else scaled down from a larger image (comctl32's
// LoadIconWithScaleDown, which MinGW's import library lacks), else the closest image
// stretched. owned: the caller destroys it (not a shared one).
struct sizedIcon {
  HICON icon = nullptr;
  bool owned = false;
};

// True when the program's icon group resourceId holds an image of exactly cx by cy pixels
// (a width or height of 0 in the group's directory stands for 256).
bool groupHasSize(HINSTANCE module, int resourceId, int cx, int cy) {
#pragma pack(push, 2)
  struct groupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
  };
  struct groupHeader {
    WORD reserved, type, count;
  };
#pragma pack(pop)
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_GROUP_ICON);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const auto* bytes = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
  if (!bytes || size < sizeof(groupHeader)) return false;
  groupHeader header;
  memcpy(&header, bytes, sizeof header);
  for (WORD i = 0; i < header.count; ++i) {
    const size_t at = sizeof(groupHeader) + size_t{i} * sizeof(groupEntry);
    if (at + sizeof(groupEntry) > size) return false;
    groupEntry entry;
    memcpy(&entry, bytes + at, sizeof entry);
    const int w = entry.width ? entry.width : 256;
    const int h = entry.height ? entry.height : 256;
    if (w == cx && h == cy) return true;
  }
  return false;
}

sizedIcon loadIconAt(HINSTANCE module, int resourceId, int cx, int cy) {
  // An image of the very size is taken as it is; comctl32 (a library this program needs for
  // nothing else) is loaded only to scale a larger one down.
  if (module && groupHasSize(module, resourceId, cx, cy)) {
    auto icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
    if (icon) return {icon, true};
  }
  using scaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  static const auto scaleDown = [] {
    HMODULE comctl = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return comctl ? reinterpret_cast<scaleDownFn>(
                        reinterpret_cast<void*>(GetProcAddress(comctl, "LoadIconWithScaleDown")))
                  : nullptr;
  }();
  HICON icon = nullptr;
  if (scaleDown && SUCCEEDED(scaleDown(module, MAKEINTRESOURCEW(resourceId), cx, cy, &icon)) &&
      icon)
    return {icon, true};
  const UINT shared = module ? 0 : LR_SHARED;  // the system's icons load only shared
  icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, cx, cy,
                                       LR_DEFAULTCOLOR | shared));
  return {icon, icon && !shared};
}

// The icon group at the small-icon size of the taskbar's DPI; the system's application icon
// at that size when it cannot be loaded.
void loadIcon(Tray& t, int resourceId) VARNOK_REQUIRES(t.mu) {
  const UINT dpi = taskbarDpi();
  const int cx = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  const int cy = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
  sizedIcon loaded = loadIconAt(GetModuleHandleW(nullptr), resourceId, cx, cy);
  if (!loaded.icon) loaded = loadIconAt(nullptr, 32512, cx, cy);  // IDI_APPLICATION
  if (!loaded.icon) loaded = {LoadIconW(nullptr, IDI_APPLICATION), false};
  if (t.ownsIcon && t.icon) DestroyIcon(t.icon);
  t.icon = loaded.icon;
  t.ownsIcon = loaded.owned;
  t.iconResource = resourceId;
  t.iconSize = cx;
}

// Loads the icon again when the taskbar's small-icon size has changed (scaling changed, a
// monitor came or went) and shows the new one.
void refreshIconSize() VARNOK_REQUIRES(tray->mu) {
  if (!tray->iconResource) return;
  if (GetSystemMetricsForDpi(SM_CXSMICON, taskbarDpi()) == tray->iconSize) return;
  loadIcon(*tray, tray->iconResource);
  if (!tray->visible) return;
  NOTIFYICONDATAW nid = iconData();
  nid.uFlags = NIF_ICON;
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void openMenu(HWND hwnd) {
  if (tray->onMenuOpened && *tray->onMenuOpened) (*tray->onMenuOpened)();
  POINT pt{};
  GetCursorPos(&pt);
  SetForegroundWindow(hwnd);  // lets the menu close when the user clicks elsewhere
  TrackPopupMenu(tray->menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
}

LRESULT CALLBACK trayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (tray && msg == kCallbackMessage && wp == kIconId) {
    // A double click arrives as down, up, double-click, up. The menu of a left click waits
    // for the double-click time, so that a double click opens the page and no menu.
    switch (LOWORD(lp)) {
      case WM_RBUTTONUP:
        KillTimer(hwnd, kMenuTimer);
        openMenu(hwnd);
        break;
      case WM_LBUTTONDOWN:  // a double click has no second down: its release is skipped
        tray->skipNextLeftUp = false;
        break;
      case WM_LBUTTONUP:
        if (tray->skipNextLeftUp)
          tray->skipNextLeftUp = false;
        else
          SetTimer(hwnd, kMenuTimer, GetDoubleClickTime(), nullptr);
        break;
      case WM_LBUTTONDBLCLK:
        KillTimer(hwnd, kMenuTimer);
        tray->skipNextLeftUp = true;
        if (tray->onDoubleClick) tray->onDoubleClick();
        break;
      default:
        break;
    }
    return 0;
  }
  if (tray && msg == WM_TIMER && wp == kMenuTimer) {
    KillTimer(hwnd, kMenuTimer);
    tray->skipNextLeftUp = false;
    openMenu(hwnd);
    return 0;
  }
  if (tray && msg == WM_COMMAND && HIWORD(wp) == 0) {
    if (tray->onCommand && *tray->onCommand) (*tray->onCommand)(LOWORD(wp));
    return 0;
  }
  if (tray && (msg == WM_DPICHANGED || msg == WM_DISPLAYCHANGE ||
               (msg == WM_SETTINGCHANGE && wp == SPI_SETNONCLIENTMETRICS))) {
    mutexLock l(tray->mu);
    refreshIconSize();
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (tray && tray->taskbarCreated && msg == tray->taskbarCreated) {
    mutexLock l(tray->mu);
    // A new taskbar may come up at another scale.
    if (tray->iconResource && GetSystemMetricsForDpi(SM_CXSMICON, taskbarDpi()) != tray->iconSize)
      loadIcon(*tray, tray->iconResource);
    // A new taskbar knows no icons: add it again, and keep trying for a while when the new
    // taskbar is not ready yet.
    if (tray->visible && !addIcon()) {
      tray->reAddTriesLeft = kReAddTries;
      SetTimer(hwnd, kReAddTimer, 1000, nullptr);
    }
    return 0;
  }
  if (tray && msg == WM_TIMER && wp == kReAddTimer) {
    mutexLock l(tray->mu);
    if (!tray->visible || addIcon() || --tray->reAddTriesLeft <= 0) KillTimer(hwnd, kReAddTimer);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Waits up to ms for the condition, handling this thread's messages meanwhile.
template <typename Cond>
bool waitFor(Cond cond, DWORD ms) {
  DWORD start = GetTickCount();
  while (!cond()) {
    if (GetTickCount() - start >= ms) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(500);
  }
  return true;
}

// How long a start at logon may wait for the taskbar before giving up.
DWORD taskbarWaitMs() {
  wchar_t buf[16];
  DWORD n = GetEnvironmentVariableW(L"VARNOK_TASKBAR_WAIT_MS", buf, 16);
  if (n > 0 && n < 16) return static_cast<DWORD>(_wtoi(buf));
  return 120000;
}

}  // namespace

Error trayCreate() {
  if (tray) return std::nullopt;
  HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = trayProc;
  wc.hInstance = self;
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return errorText(GetLastError());
  // A hidden top-level window (not message-only), so that it receives the TaskbarCreated
  // broadcast.
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"VARNOK", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              self, nullptr);
  if (!hwnd) return errorText(GetLastError());
  HMENU menu = CreatePopupMenu();
  if (!menu) {
    DestroyWindow(hwnd);
    return errorText(GetLastError());
  }
  auto* t = new Tray;
  t->hwnd = hwnd;
  t->menu = menu;
  t->taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  // The program runs elevated and Explorer does not: the system drops messages from a lower
  // integrity level unless the window lets them through. The window needs the broadcast of a
  // new taskbar and the icon's callback (mouse buttons over the icon).
  if (t->taskbarCreated)
    ChangeWindowMessageFilterEx(hwnd, t->taskbarCreated, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(hwnd, kCallbackMessage, MSGFLT_ALLOW, nullptr);
  tray = t;
  return std::nullopt;
}

bool trayExists() {
  return tray != nullptr;
}

int trayIconPixels() {
  if (!tray) return 0;
  mutexLock l(tray->mu);
  ICONINFO info{};
  if (!tray->icon || !GetIconInfo(tray->icon, &info)) return 0;
  BITMAP bm{};
  int side = 0;
  if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm)) side = bm.bmWidth;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return side;
}

Error trayShow(int resourceId, const std::string& tooltip) {
  if (!tray) return "no tray object";
  {
    mutexLock l(tray->mu);
    loadIcon(*tray, resourceId);
    tray->tooltip = toWide(tooltip);
  }
  // At logon the taskbar may not be up yet: keep trying for a bounded time.
  bool added = waitFor(
      [] {
        mutexLock l(tray->mu);
        return addIcon();
      },
      taskbarWaitMs());
  if (!added) return "the notification area icon could not be shown";
  mutexLock l(tray->mu);
  tray->visible = true;
  mutexLock p(pending.mu);
  if (pending.waiting) {
    showBalloon(pending.title, pending.text);
    pending.waiting = false;
  }
  return std::nullopt;
}

void trayAddMenuItem(const std::string& label, uint32_t commandId) {
  if (tray) AppendMenuW(tray->menu, MF_STRING, commandId, toWide(label).c_str());
}

void trayAddMenuSeparator(uint32_t commandId) {
  if (tray) AppendMenuW(tray->menu, MF_SEPARATOR, commandId, nullptr);
}

Error trayRunLoop(const std::function<void(uint32_t)>& onCommand,
                  const std::function<void()>& onMenuOpened) {
  if (tray) {
    tray->onCommand = &onCommand;
    tray->onMenuOpened = &onMenuOpened;
  }
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return std::nullopt;
    if (got == -1) return errorText(GetLastError());
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Error trayRemove() {
  if (!tray) return "no tray object";
  mutexLock l(tray->mu);
  NOTIFYICONDATAW nid = iconData();
  tray->visible = false;
  if (!Shell_NotifyIconW(NIM_DELETE, &nid)) return "the icon could not be removed";
  return std::nullopt;
}

Error trayUpdate(int resourceId, const std::string& tooltip) {
  if (!tray) return "no tray object";
  mutexLock l(tray->mu);
  if (resourceId != tray->iconResource) loadIcon(*tray, resourceId);
  tray->tooltip = toWide(tooltip);
  if (!tray->visible) return std::nullopt;  // shown as it is when the icon comes
  NOTIFYICONDATAW nid = iconData();
  nid.uFlags = NIF_ICON | NIF_TIP;
  if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) return "the icon could not be changed";
  return std::nullopt;
}

void traySetMenuChecked(uint32_t commandId, bool checked) {
  if (tray)
    CheckMenuItem(tray->menu, commandId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void trayOnDoubleClick(std::function<void()> onDoubleClick) {
  if (tray) tray->onDoubleClick = std::move(onDoubleClick);
}

void trayBalloon(const std::wstring& title, const std::wstring& text) {
  if (tray) {
    mutexLock l(tray->mu);
    if (tray->visible) {
      showBalloon(title, text);
      return;
    }
  }
  mutexLock p(pending.mu);
  pending.waiting = true;
  pending.title = title;
  pending.text = text;
}

}  // namespace varnok::port
