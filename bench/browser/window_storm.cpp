// A busy desktop: creates and destroys top-level windows at a steady rate, each living a tenth
// of a second, and prints how many it made and its own processor time.
//
//   window_storm.exe [--rate PER_SECOND] [--seconds S] [--visible] [--framed]
//
// Windows are hidden popups (as most of a desktop's short-lived windows are: tooltips, menus,
// helper windows) unless --visible or --framed (a caption and frame) say otherwise.
#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>
#include <deque>
#include <string>

namespace {

constexpr wchar_t kClass[] = L"VarnokWindowStorm";

double processorMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  auto ticks = [](FILETIME f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int rate = 1000, seconds = 30;
  bool visible = false;
  DWORD style = WS_POPUP;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--rate" && i + 1 < argc) rate = _wtoi(argv[++i]);
    if (a == L"--seconds" && i + 1 < argc) seconds = _wtoi(argv[++i]);
    if (a == L"--visible") visible = true;
    if (a == L"--framed") style = WS_OVERLAPPEDWINDOW;
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  timeBeginPeriod(1);
  struct Alive {
    HWND w;
    ULONGLONG until;
  };
  std::deque<Alive> alive;
  long long made = 0;
  ULONGLONG start = GetTickCount64(), end = start + static_cast<ULONGLONG>(seconds) * 1000;
  for (ULONGLONG now = start; now < end; now = GetTickCount64()) {
    long long due = static_cast<long long>((now - start) * static_cast<ULONGLONG>(rate) / 1000);
    for (; made < due && GetTickCount64() < end; ++made) {
      HWND w = CreateWindowExW(0, kClass, L"storm", style | (visible ? WS_VISIBLE : 0), 0, 0, 120,
                               80, nullptr, nullptr, instance, nullptr);
      if (w) alive.push_back({w, now + 100});
    }
    while (!alive.empty() && alive.front().until <= now) {
      DestroyWindow(alive.front().w);
      alive.pop_front();
    }
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(1);
  }
  for (const Alive& a : alive) DestroyWindow(a.w);
  double wall = static_cast<double>(GetTickCount64() - start) / 1000.0;
  std::printf("storm: %lld windows in %.1f s (%.0f per second), own processor time %.0f ms\n", made,
              wall, static_cast<double>(made) / wall, processorMs(GetCurrentProcess()));
  return 0;
}
