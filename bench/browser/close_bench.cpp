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

#include "bench/trace_follower.h"
#include "port/win/text_win.h"

namespace {

using namespace varnok::bench;

constexpr wchar_t kClass[] = L"VarnokCloseBench";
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

  TraceFollower follower(trace, {kSiteDetectedTitle, kSiteEndedTitle});
  constexpr size_t kDetected = 0, kEnded = 1;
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
    if (!follower.waitFor(kDetected, follower.seen[kDetected] + 1, i == 0 ? 30000 : 10000, true)) {
      std::printf("trial %d: the site was not detected\n", i);
      status = 1;
      break;
    }
    // Past the start pass, then a random point of the component's periodic check.
    Sleep(static_cast<DWORD>(300 + phase(rng)));
    int before = follower.seen[kEnded];
    double asked = nowMs();
    DestroyWindow(w);
    double gone = nowMs();
    if (!follower.waitFor(kEnded, before + 1, 10000, true)) {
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
