// Window closed → stop pass: a browser stand-in, copied as chrome.exe, that stays running and
// opens one window after another whose title shows a profile's site. Once VARNOK's trace shows
// the site detected, it waits a random moment and destroys the window, then times how long
// VARNOK takes to react: from the window's end (DestroyWindow returned) until the trace shows
// the site-ended notice, which comes right before the stop pass. Both ends are read on this
// process's clock.
//
//   chrome.exe --trace FILE --trials N [--site NAME]
//
// FILE is the VARNOK_TRACE file of the running VARNOK; NAME (default vbench) a profile's site.
// Prints each trial's figure and the percentiles in milliseconds.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "port/win/text_win.h"

namespace {

constexpr wchar_t kClass[] = L"VarnokCloseBench";
// "실시간 감지 - 사이트 감지" and "실시간 감지 - 사이트 종료" as the trace writes them.
constexpr char kDetected[] =
    "\"title\":\"\xEC\x8B\xA4\xEC\x8B\x9C\xEA\xB0\x84 \xEA\xB0\x90\xEC\xA7\x80 - "
    "\xEC\x82\xAC\xEC\x9D\xB4\xED\x8A\xB8 \xEA\xB0\x90\xEC\xA7\x80\"";
constexpr char kEnded[] =
    "\"title\":\"\xEC\x8B\xA4\xEC\x8B\x9C\xEA\xB0\x84 \xEA\xB0\x90\xEC\xA7\x80 - "
    "\xEC\x82\xAC\xEC\x9D\xB4\xED\x8A\xB8 \xEC\xA2\x85\xEB\xA3\x8C\"";

double nowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perMs;
}

// Follows the trace file and counts the two notices seen so far.
struct TraceFollower {
  std::wstring path;
  std::string pending;
  long long offset = 0;
  int detected = 0, ended = 0;

  void poll() {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) {
      offset += got;
      pending.append(buf, got);
    }
    CloseHandle(h);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::string line = pending.substr(0, nl);
      if (line.find(kDetected) != std::string::npos) ++detected;
      if (line.find(kEnded) != std::string::npos) ++ended;
    }
  }

  // Waits until *counter reaches count, handling this thread's messages meanwhile; false
  // after timeoutMs.
  bool waitFor(const int* counter, int count, double timeoutMs) {
    double until = nowMs() + timeoutMs;
    for (;;) {
      poll();
      if (*counter >= count) return true;
      if (nowMs() > until) return false;
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(1);
    }
  }
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring trace;
  int trials = 50;
  std::string site = "vbench";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring key = argv[i];
    if (key == L"--trace") trace = argv[i + 1];
    if (key == L"--trials") trials = _wtoi(argv[i + 1]);
    if (key == L"--site") site = varnok::port::toUtf8(argv[i + 1]);
  }
  if (trace.empty() || trials < 1) {
    std::printf("usage: chrome.exe --trace FILE --trials N [--site NAME]\n");
    return 2;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);

  TraceFollower follower;
  follower.path = trace;
  follower.poll();
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<double> phase(0.0, 500.0);
  std::vector<double> ms, destroying;
  int status = 0;
  for (int i = 0; i < trials; ++i) {
    std::wstring title =
        varnok::port::toWide(site + " 닫기 시험 " + std::to_string(i) + " - Chrome");
    HWND w = CreateWindowExW(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                             nullptr, nullptr, instance, nullptr);
    ShowWindow(w, SW_SHOWNORMAL);
    if (!follower.waitFor(&follower.detected, follower.detected + 1, i == 0 ? 30000 : 10000)) {
      std::printf("trial %d: the site was not detected\n", i);
      status = 1;
      break;
    }
    // Past the start pass, then a random point of the component's periodic check.
    Sleep(static_cast<DWORD>(300 + phase(rng)));
    int before = follower.ended;
    double asked = nowMs();
    DestroyWindow(w);
    double gone = nowMs();
    if (!follower.waitFor(&follower.ended, before + 1, 10000)) {
      std::printf("trial %d: no site-ended notice\n", i);
      status = 1;
      break;
    }
    double took = nowMs() - gone;
    ms.push_back(took);
    destroying.push_back(gone - asked);
    std::printf("trial %3d  %7.1f ms  (DestroyWindow itself took %.1f ms)\n", i, took,
                gone - asked);
    std::fflush(stdout);
  }
  if (!ms.empty()) {
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf(
        "window closed -> stop pass, over %zu trials: min %.1f  p50 %.1f  p90 %.1f  p99 %.1f  "
        "max %.1f  mean %.1f ms\n",
        ms.size(), percentile(ms, 0), percentile(ms, 50), percentile(ms, 90), percentile(ms, 99),
        percentile(ms, 100), sum / static_cast<double>(ms.size()));
    std::printf("DestroyWindow itself: p50 %.1f  p99 %.1f ms (not counted above)\n",
                percentile(destroying, 50), percentile(destroying, 99));
  }
  std::fflush(stdout);
  return status;
}
