// Detection latency: a browser stand-in, copied as chrome.exe, opens a window and puts one
// profile's site into its title after another, each at a random moment of the detection
// loop's one-second poll, and times how long VARNOK takes to notice: from the title change
// until VARNOK's trace shows the site notice, which comes right before the start pass.
// Both ends are read on this process's clock, so no clocks are compared.
//
//   chrome.exe --trace FILE --trials N [--site-format FMT]
//
// FILE is the VARNOK_TRACE file of the running VARNOK; the profiles must be named site001,
// site002, ... (FMT, a printf format for the number, changes that). Prints each trial's
// figure and the percentiles in milliseconds.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/trace_follower.h"
#include "port/win/text_win.h"

namespace {

using namespace varnok::bench;

constexpr wchar_t kClass[] = L"VarnokDetectBench";
HWND window = nullptr;
std::atomic<int> status{0};

void runTrials(std::wstring trace, int trials, std::string format) {
  TraceFollower follower(trace, {kSiteDetectedTitle});
  // VARNOK starts its loop 3 s after start-up; the window is reported within milliseconds.
  // Wait until a first site is seen, then time the rest.
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<double> phase(0.0, 1000.0);
  std::vector<double> ms;
  follower.poll();
  int base = follower.seen[0];
  for (int i = 0; i <= trials; ++i) {
    char site[64];
    std::snprintf(site, sizeof site, format.c_str(), i + 1);
    std::string title = std::string(site) +
                        " \xEC\x9D\xB8\xED\x84\xB0\xEB\x84\xB7\xEB\xB1\x85\xED\x82\xB9 - Chrome";
    // Past the previous start pass, then a random point of the one-second poll.
    if (i > 0) Sleep(static_cast<DWORD>(1500 + phase(rng)));
    double t0 = nowMs();
    SetWindowTextW(window, varnok::port::toWide(title).c_str());
    if (!follower.waitFor(0, base + i + 1, i == 0 ? 30000 : 10000)) {
      std::printf("trial %d: no notice for %s\n", i, site);
      status = 1;
      break;
    }
    double took = nowMs() - t0;
    if (i == 0) continue;  // the first one waited for the registration and the loop's start
    ms.push_back(took);
    std::printf("trial %3d  %7.1f ms\n", i, took);
    std::fflush(stdout);
  }
  if (!ms.empty()) {
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf(
        "detection latency over %zu trials: min %.1f  p50 %.1f  p90 %.1f  p99 %.1f  max %.1f  "
        "mean %.1f ms\n",
        ms.size(), percentile(ms, 0), percentile(ms, 50), percentile(ms, 90), percentile(ms, 99),
        percentile(ms, 100), sum / static_cast<double>(ms.size()));
    std::printf("bound: 1000 ms poll + 100 ms = 1100 ms at p99: %s\n",
                percentile(ms, 99) <= 1100.0 ? "met" : "NOT met");
  }
  std::fflush(stdout);
  PostMessageW(window, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring trace;
  int trials = 100;
  std::string format = "site%03d";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring key = argv[i];
    if (key == L"--trace") trace = argv[i + 1];
    if (key == L"--trials") trials = _wtoi(argv[i + 1]);
    if (key == L"--site-format") format = varnok::port::toUtf8(argv[i + 1]);
  }
  if (trace.empty() || trials < 1) {
    std::printf("usage: chrome.exe --trace FILE --trials N [--site-format FMT]\n");
    return 2;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  window = CreateWindowExW(0, kClass, L"\xC0C8 \xD0ED - Chrome", WS_OVERLAPPEDWINDOW, 100, 100, 400,
                           300, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  // The titles are set from a second task, so that this one keeps answering the messages
  // that setting and reading them send.
  std::thread trialsTask(runTrials, trace, trials, format);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  trialsTask.join();
  return status;
}
