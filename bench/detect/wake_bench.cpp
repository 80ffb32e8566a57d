// Title change to detection pass on the host, over the in-memory OS: the detection loop's own
// task with one registered window, whose title changes at a random moment of the loop's
// one-second poll. Timed from the change until the loop reads the title again, once with the
// change announced (wakeSiteDetection, as the component's title report does) and once without
// (the poll alone, as where the system announces no title changes).
//
//   wake_bench [TRIALS]      (default 100 of each; the poll-only half takes about 0.6 s a trial)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "port/fake/fake_os.h"
#include "port/fake/fake_windows.h"
#include "store/config.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

size_t reads() {
  varnok::mutexLock l(varnok::port::fakeWindows().mu);
  return varnok::port::fakeWindows().reads.size();
}

// Waits for the loop's next read after `seen` reads; when it came.
Clock::time_point nextRead(size_t seen) {
  while (reads() <= seen) std::this_thread::yield();
  return Clock::now();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::vector<double> run(varnok::detectionLoop& detection, int trials, bool announce,
                        std::mt19937& rng) {
  std::uniform_int_distribution<int> phase(0, 949);
  std::vector<double> ms;
  Clock::time_point last = nextRead(reads() - 1);
  for (int i = 0; i < trials; ++i) {
    std::this_thread::sleep_until(last + milliseconds(phase(rng)));
    size_t seen = reads();
    auto changed = Clock::now();
    varnok::port::setFakeTitle(101, "page " + std::to_string(i) + " - Chrome");
    if (announce) detection.wakeSiteDetection(1);
    last = nextRead(seen);
    ms.push_back(std::chrono::duration<double, std::milli>(last - changed).count());
  }
  return ms;
}

void print(const char* what, const std::vector<double>& ms) {
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("%-26s %zu trials: min %.2f  p50 %.2f  p90 %.2f  p99 %.2f  max %.2f  mean %.2f ms\n",
              what, ms.size(), percentile(ms, 0), percentile(ms, 50), percentile(ms, 90),
              percentile(ms, 99), percentile(ms, 100), sum / static_cast<double>(ms.size()));
}

}  // namespace

int main(int argc, char** argv) {
  int trials = argc > 1 ? std::atoi(argv[1]) : 100;
  if (trials < 1) trials = 100;
  varnok::port::resetFakeOs();  // an empty machine: a pass finds nothing to start
  varnok::port::resetFakeWindows();
  varnok::varnokConfig c = varnok::defaultConfig();
  c.DetectWeb = true;
  c.UseWinNoti = false;
  varnok::appConfig.store(c);
  varnok::port::setFakeTitle(101, "new tab - Chrome");
  varnok::activityLog activity;
  varnok::profileStore profiles;
  varnok::passRunner passes(activity);
  varnok::browserRegistry browsers(profiles, passes);
  varnok::detectionLoop detection(browsers, profiles, passes);
  detection.startSiteDetection(milliseconds(0));
  browsers.addNewBrowser(1, 101);
  nextRead(0);  // the first pass
  std::mt19937 rng(20261217);
  std::vector<double> woken = run(detection, trials, true, rng);
  std::vector<double> polled = run(detection, trials, false, rng);
  print("change announced (wake):", woken);
  print("poll only:", polled);
  std::printf("p99 ratio poll only / announced: %.0fx\n",
              percentile(polled, 99) / percentile(woken, 99));
  detection.resetSiteDetection();
  browsers.delBrowser(1);
  return 0;
}
