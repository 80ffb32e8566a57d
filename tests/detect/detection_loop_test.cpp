#include "detect/detection_loop.h"

#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "tests/detect/detect_fixture.h"

namespace varnok {
namespace {

using std::chrono::milliseconds;
using testing::DetectTest;
using testing::plugPath;

const char kSiteDetected[] = "실시간 감지 - 사이트 감지";
const char kStartCounts[] = "플러그인 실행";
const std::string kZwsp = "\xE2\x80\x8B";  // U+200B ZERO WIDTH SPACE

using Titles = std::map<uint32_t, std::string>;  // by window handle; a missing window is gone

// One pass: the titles it sees, then what it must have done.
struct Step {
  Titles titles;
  std::vector<std::vector<std::string>> sites;  // each entry's DetectSites afterwards
  std::vector<std::string> started;             // sites whose plug-ins the pass started
};

struct Scenario {
  const char* name;
  std::vector<std::string> store;
  void (*settings)(varnokConfig&);
  size_t windows;  // registered as handles 101, 102, ... of processes 1, 2, ...
  std::vector<Step> steps;
};

void defaults(varnokConfig&) {}

const Scenario kScenarios[] = {
    {"browser flags off skip the marked titles; others are always examined",
     {"국민은행"},
     [](varnokConfig& c) {
       c.ProbeIE = c.ProbeChrome = c.ProbeFirefox = c.ProbeOldEdge = c.ProbeWhale = false;
     },
     8,
     {{{{101, "국민은행 - Internet Explorer"},
        {102, "국민은행 - Chrome"},
        {103, "국민은행 - Mozilla Firefox"},
        {104, "국민은행 - Microsoft" + kZwsp + " Edge"},
        {105, "국민은행 - Whale"},
        {106, "국민은행 - Opera"},
        {107, "국민은행 - Microsoft Edge"},  // a plain blank is not the Edge marker
        {108, "국민은행 -Chrome"}},
       {{}, {}, {}, {}, {}, {"국민은행"}, {"국민은행"}, {"국민은행"}},
       {"국민은행"}}}},
    {"two windows of one site and another site in one pass: one start pass over both",
     {"국민은행", "Gov24", "Shop"},
     defaults,
     3,
     {{{{101, "국민은행 - Chrome"}, {102, "Gov24 - Whale"}, {103, "국민은행 인터넷뱅킹"}},
       {{"국민은행"}, {"Gov24"}, {"국민은행"}},
       {"국민은행", "Gov24"}}}},
    {"a title with two sites detects the earlier profile in store order",
     {"KBank", "Gov24"},
     defaults,
     1,
     {{{{101, "Gov24 links to KBank - Chrome"}}, {{"KBank"}}, {"KBank"}},
      {{{101, "Gov24 links to KBank - Chrome"}}, {{"KBank"}}, {}},
      {{{101, "Gov24 - Chrome"}}, {{"KBank", "Gov24"}}, {"Gov24"}}}},
    {"a site is started once per window: A, B, A, B",
     {"KBank", "Gov24"},
     defaults,
     1,
     {{{{101, "KBank"}}, {{"KBank"}}, {"KBank"}},
      {{{101, "Gov24"}}, {{"KBank", "Gov24"}}, {"Gov24"}},
      {{{101, "KBank"}}, {{"KBank", "Gov24"}}, {}},
      {{{101, "Gov24"}}, {{"KBank", "Gov24"}}, {}}}},
    {"letter case counts",
     {"KBank"},
     defaults,
     1,
     {{{{101, "kbank - Chrome"}}, {{}}, {}}, {{{101, "KBank - Chrome"}}, {{"KBank"}}, {"KBank"}}}},
    {"an empty or missing title detects nothing, even with an unnamed profile",
     {"", "KBank"},
     defaults,
     2,
     {{{{101, ""}}, {{}, {}}, {}}}},
    {"a profile without a name (or of blanks only) hides nothing after it",
     {"KBank", "", " ", "Gov24"},
     defaults,
     3,
     {{{{101, "Gov24 - Chrome"}, {102, "KBank - Chrome"}, {103, "my page - Chrome"}},
       {{"Gov24"}, {"KBank"}, {}},
       {"Gov24", "KBank"}}}},
    {"no registered window", {"KBank"}, defaults, 0, {{{}, {}, {}}}},
};

using DetectionPassTest = DetectTest;

TEST_F(DetectionPassTest, Scenarios) {
  for (bool notices : {true, false}) {
    for (const Scenario& s : kScenarios) {
      SCOPED_TRACE(std::string(s.name) + (notices ? "" : " (notices off)"));
      SetUp();
      varnokConfig c = defaultConfig();
      c.DetectWeb = true;
      c.UseWinNoti = notices;
      s.settings(c);
      appConfig.store(c);
      setStore(s.store);
      for (uint32_t i = 1; i <= s.windows; ++i) browsers.addNewBrowser(i, 100 + i);
      int n = 0;
      for (const Step& step : s.steps) {
        SCOPED_TRACE("pass " + std::to_string(++n));
        {
          mutexLock l(port::fakeWindows().mu);
          port::fakeWindows().titles = step.titles;
          port::fakeWindows().reads.clear();
        }
        clearObservations();

        detection.detectSitesOnce();

        std::vector<uint32_t> handles;
        for (uint32_t i = 1; i <= s.windows; ++i) handles.push_back(100 + i);
        {
          mutexLock held(port::fakeWindows().mu);
          EXPECT_EQ(port::fakeWindows().reads, handles);  // every window once, in list order
        }
        std::vector<std::vector<std::string>> sites;
        for (const browserProcess& b : registry()) sites.push_back(b.DetectSites);
        EXPECT_EQ(sites, step.sites);
        std::vector<std::string> started;
        for (const std::string& site : step.started) started.push_back(plugPath(site));
        std::sort(started.begin(), started.end());
        EXPECT_EQ(launched(), started);
        EXPECT_EQ(enginePasses(), step.started.empty() ? 0 : 1);
        std::vector<std::string> notes;
        if (notices && !step.started.empty()) notes = {kSiteDetected, kStartCounts};
        EXPECT_EQ(noticeTitles(), notes);
      }
    }
  }
}

// Each browser flag governs its own browser and no other: recognised by the executable that
// the component names, or by the markers of its titles as the browsers write them today and
// as older versions did.
TEST_F(DetectionPassTest, EachBrowserFlagSkipsOnlyItsBrowser) {
  struct Window {
    size_t kind;  // the flag that governs it; 5: none
    std::string image, title;
  };
  const Window windows[] = {
      {0, "iexplore.exe", "KBank"},
      {0, "", "KBank - Internet Explorer"},
      {1, "chrome.exe", "KBank"},
      {1, "CHROME.EXE", "KBank"},
      {1, "", "KBank - Chrome"},
      {1, "", "KBank - Google Chrome"},
      {2, "firefox.exe", "KBank"},
      {2, "", "KBank - Mozilla Firefox"},
      {2, "", "KBank \xE2\x80\x94 Mozilla Firefox"},  // an em dash
      {3, "msedge.exe", "KBank"},
      {3, "", "KBank - 개인 - Microsoft" + kZwsp + " Edge"},
      {4, "whale.exe", "KBank"},
      {4, "", "KBank - Whale"},
      {5, "opera.exe", "KBank - Opera"},
      {5, "", "KBank - Microsoft Edge"},  // a plain blank is not the Edge marker
      {5, "", "KBank"},
  };
  std::atomic<bool> atomicConfig::*flags[] = {
      &atomicConfig::ProbeIE, &atomicConfig::ProbeChrome, &atomicConfig::ProbeFirefox,
      &atomicConfig::ProbeOldEdge, &atomicConfig::ProbeWhale};
  for (size_t off = 0; off < 5; ++off) {
    SCOPED_TRACE("flag " + std::to_string(off) + " off");
    SetUp();
    setStore({"KBank"});
    appConfig.*flags[off] = false;
    uint32_t key = 0;
    for (const Window& w : windows) {
      browsers.addNewBrowser(key, 100 + key, w.image);
      port::setFakeTitle(100 + key, w.title);
      ++key;
    }
    detection.detectSitesOnce();
    std::vector<browserProcess> got = registry();
    ASSERT_EQ(got.size(), std::size(windows));
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].DetectSites.empty(), windows[i].kind == off)
          << windows[i].image << " " << windows[i].title;
  }
}

TEST(HasBrowserSite, AnyDetectedSiteInTheTitle) {
  browserProcess b{1, 1, {"KBank", "Gov24"}};
  EXPECT_TRUE(hasBrowserSite(b, "Gov24 - Chrome"));
  EXPECT_TRUE(hasBrowserSite(b, "xKBankx"));
  EXPECT_FALSE(hasBrowserSite(b, "kbank gov24"));
  EXPECT_FALSE(hasBrowserSite(b, ""));
  EXPECT_FALSE(hasBrowserSite(browserProcess{1, 1, {}}, "KBank"));
}

using DetectLoopTest = DetectTest;

// Waits first, polls the setting without taking a lock, and passes once it is switched on.
TEST_F(DetectLoopTest, WaitsThenPollsWithoutLocksUntilDetectWebIsOn) {
  setStore({"KBank"});
  browsers.addNewBrowser(1, 101);
  port::setFakeTitle(101, "KBank - Chrome");
  appConfig.DetectWeb = false;

  std::vector<long> pauses;
  size_t readsAtFirstPause = 99;
  std::atomic<int> calls{0};
  // The pass lock, the registry's and the store's, held on a task of their own until let go.
  std::promise<void> holding, letGo;
  std::thread held([&] {
    passes.serialised([&](passTurn&) {
      browsers.withEntries([&](std::vector<browserProcess>&) {
        profiles.withProfiles([&](const OptList<oneTarget>&) {
          holding.set_value();
          letGo.get_future().wait();
        });
      });
    });
  });
  holding.get_future().wait();
  std::thread loop([&] {
    detection.detectSiteLoop([&](milliseconds pause) {
      if (pauses.empty()) {
        mutexLock l(port::fakeWindows().mu);
        readsAtFirstPause = port::fakeWindows().reads.size();
      }
      pauses.push_back(pause.count());
      int n = ++calls;
      if (n == 4) appConfig.DetectWeb = true;  // switched on during the third poll
      return n < 5;
    });
  });
  // While the setting is off the loop must go round without the locks this test holds.
  bool polled = false;
  for (int i = 0; i < 500 && !polled; ++i) {
    polled = calls >= 4;
    if (!polled) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(polled) << "the loop waits for a lock while DetectWeb is off";
  {
    mutexLock l(port::fakeWindows().mu);
    EXPECT_TRUE(port::fakeWindows().reads.empty());
  }
  letGo.set_value();
  held.join();
  loop.join();

  EXPECT_EQ(readsAtFirstPause, 0u);
  EXPECT_EQ(pauses, (std::vector<long>{3000, 1000, 1000, 1000, 1000}));
  {
    mutexLock held(port::fakeWindows().mu);
    EXPECT_EQ(port::fakeWindows().reads, std::vector<uint32_t>{101});
  }
  EXPECT_EQ(registry()[0].DetectSites, std::vector<std::string>{"KBank"});
}

TEST_F(DetectLoopTest, PassesEverySecondWhileOnAndStopsPassingWhenSwitchedOff) {
  browsers.addNewBrowser(1, 101);
  std::vector<std::string> trail;  // "wait <ms>" and "read" in the order they happened
  int calls = 0;
  detection.detectSiteLoop([&](milliseconds pause) {
    {
      mutexLock l(port::fakeWindows().mu);
      for (size_t i = 0; i < port::fakeWindows().reads.size(); ++i) trail.push_back("read");
      port::fakeWindows().reads.clear();
    }
    trail.push_back("wait " + std::to_string(pause.count()));
    if (++calls == 3) appConfig.DetectWeb = false;
    return calls < 5;
  });
  EXPECT_EQ(trail, (std::vector<std::string>{"wait 3000", "read", "wait 1000", "read", "wait 1000",
                                             "wait 1000", "wait 1000"}));
}

// The loop goes on only while goOn says so, which it asks before every poll and pass.
TEST_F(DetectLoopTest, AsksBeforeEachPollOrPassWhetherToGoOn) {
  setStore({"KBank"});
  browsers.addNewBrowser(1, 101);
  port::setFakeTitle(101, "KBank - Chrome");
  std::vector<std::string> trail;
  auto wait = [&](milliseconds pause) {
    {
      mutexLock l(port::fakeWindows().mu);
      for (size_t i = 0; i < port::fakeWindows().reads.size(); ++i) trail.push_back("read");
      port::fakeWindows().reads.clear();
    }
    trail.push_back("wait " + std::to_string(pause.count()));
    return true;
  };
  int asked = 0;
  detection.detectSiteLoop(wait, [&] {
    trail.push_back("go on?");
    return ++asked < 3;
  });
  EXPECT_EQ(trail, (std::vector<std::string>{"wait 3000", "go on?", "read", "wait 1000", "go on?",
                                             "read", "wait 1000", "go on?"}));
}

// Which pauses a wake may end: only the one after a pass, and that one only after the gap; the
// start-up pause and the polls while DetectWeb is off run their whole length.
TEST_F(DetectLoopTest, OnlyThePauseAfterAPassIsWakeableAfterTheGap) {
  browsers.addNewBrowser(1, 101);
  appConfig.DetectWeb = false;
  std::vector<std::string> trail;
  int calls = 0;
  detection.detectSiteLoop([&](milliseconds pause, milliseconds wakeableAfter) {
    {
      mutexLock l(port::fakeWindows().mu);
      for (size_t i = 0; i < port::fakeWindows().reads.size(); ++i) trail.push_back("read");
      port::fakeWindows().reads.clear();
    }
    trail.push_back(std::to_string(pause.count()) + "/" + std::to_string(wakeableAfter.count()));
    if (++calls == 2) appConfig.DetectWeb = true;
    return calls < 4;
  });
  const std::string gap = "1000/" + std::to_string(kWakeGap.count());
  EXPECT_EQ(trail, (std::vector<std::string>{"3000/3000", "1000/1000", "read", gap, "read", gap}));
  EXPECT_GT(kWakeGap.count(), 0);
  EXPECT_LT(kWakeGap.count(), 1000);
}

// Switched on, detection has a task only while a window is registered: none before the first
// registration, one that detects the window's site, none after the last window went, and a
// new one for the next window.
TEST_F(DetectLoopTest, RunsOnATaskOnlyWhileABrowserWindowIsRegistered) {
  setStore({"KBank", "Gov24"});
  port::setFakeTitle(101, "KBank - Chrome");
  port::setFakeTitle(202, "Gov24 - Chrome");
  auto within = [](std::chrono::seconds bound, auto done) {
    for (auto until = std::chrono::steady_clock::now() + bound;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(milliseconds(10)))
      if (done()) return true;
    return done();
  };
  auto sitesOf = [&](uint32_t pid) {
    for (const browserProcess& b : registry())
      if (b.ProcessID == pid) return b.DetectSites;
    return std::vector<std::string>{};
  };
  detection.startSiteDetection(milliseconds(0));
  EXPECT_FALSE(detection.siteDetectionRunning());

  browsers.addNewBrowser(1, 101);
  EXPECT_TRUE(detection.siteDetectionRunning());
  EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return !sitesOf(1).empty(); }));
  EXPECT_EQ(sitesOf(1), std::vector<std::string>{"KBank"});

  browsers.delBrowser(1);
  EXPECT_TRUE(within(std::chrono::seconds(5), [this] { return !detection.siteDetectionRunning(); }))
      << "the loop's task goes on with no window registered";

  browsers.addNewBrowser(2, 202);
  EXPECT_TRUE(detection.siteDetectionRunning());
  EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return !sitesOf(2).empty(); }));
  detection.resetSiteDetection();
  browsers.delBrowser(2);
  EXPECT_TRUE(
      within(std::chrono::seconds(5), [this] { return !detection.siteDetectionRunning(); }));
}

// The loop's own task on the real clock, woken by title changes: window 101 of process 1 is
// registered and its first pass has run; each test counts passes by the reads of its title.
class DetectWakeTest : public DetectTest {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    DetectTest::SetUp();
    setStore({"KBank"});
    port::setFakeTitle(101, "새 탭 - Chrome");
    detection.startSiteDetection(milliseconds(0));
    browsers.addNewBrowser(1, 101);
    ASSERT_TRUE(within(milliseconds(5000), [] { return reads() > 0; })) << "no first pass";
  }
  void TearDown() override {
    detection.resetSiteDetection();
    browsers.delBrowser(1);
    browsers.delBrowser(2);
    EXPECT_TRUE(within(milliseconds(5000), [this] { return !detection.siteDetectionRunning(); }));
    DetectTest::TearDown();
  }

  static size_t reads() {
    mutexLock l(port::fakeWindows().mu);
    return static_cast<size_t>(
        std::count(port::fakeWindows().reads.begin(), port::fakeWindows().reads.end(), 101u));
  }
  static void clearReads() {
    mutexLock l(port::fakeWindows().mu);
    port::fakeWindows().reads.clear();
  }
  // Waits for the next pass: past the one that ran just now and its gap, well before the poll.
  static void settle() {
    size_t before = reads();
    std::this_thread::sleep_for(milliseconds(20));
    while (reads() != before) {
      before = reads();
      std::this_thread::sleep_for(milliseconds(20));
    }
    std::this_thread::sleep_for(kWakeGap + milliseconds(30));
    clearReads();
  }
  template <typename Done>
  static bool within(milliseconds bound, Done done) {
    for (auto until = Clock::now() + bound; Clock::now() < until;
         std::this_thread::sleep_for(milliseconds(1)))
      if (done()) return true;
    return done();
  }
};

// The poll would come about a second after the last pass; the wake's pass comes at once.
TEST_F(DetectWakeTest, TitleChangeOfARegisteredWindowPassesAtOnce) {
  settle();
  port::setFakeTitle(101, "KBank 인터넷뱅킹 - Chrome");
  auto woken = Clock::now();
  detection.wakeSiteDetection(1);
  ASSERT_TRUE(within(milliseconds(2000), [] { return reads() > 0; }));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - woken).count();
  std::printf("title change to pass: %.2f ms\n", ms);
  EXPECT_LT(ms, 400.0) << "the pass waited for the poll";
  EXPECT_EQ(reads(), 1u);
  EXPECT_EQ(registry()[0].DetectSites, std::vector<std::string>{"KBank"});
  EXPECT_EQ(launched(), std::vector<std::string>{plugPath("KBank")});
}

// A registration while the loop runs is a title it has not read yet: it passes at once too.
TEST_F(DetectWakeTest, AWindowRegisteredWhileTheLoopRunsPassesAtOnce) {
  settle();
  port::setFakeTitle(202, "KBank - Whale");
  auto registered = Clock::now();
  browsers.addNewBrowser(2, 202);
  ASSERT_TRUE(within(milliseconds(2000), [] { return reads() > 0; }));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - registered).count();
  EXPECT_LT(ms, 400.0);
  EXPECT_TRUE(within(milliseconds(1000), [this] {
    std::vector<browserProcess> r = registry();
    return r.size() == 2 && r[1].DetectSites == std::vector<std::string>{"KBank"};
  }));
}

// Wakes that run no pass: a key never registered, one removed, 0, and any wake while
// DetectWeb is off. Each case starts right after a pass that a registered window's wake ran,
// so that the poll is still far off; nothing is read for half a second after the wake.
TEST_F(DetectWakeTest, WakesOfUnregisteredWindowsOrWithDetectionOffPassNot) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    bool detectWeb;
  } cases[] = {
      {"never registered", {999}, true},
      {"registered, then removed", {2}, true},
      {"key 0", {0}, true},
      {"DetectWeb off", {1}, false},
  };
  browsers.addNewBrowser(2, 202);
  browsers.delBrowser(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appConfig.DetectWeb = true;
    settle();
    detection.wakeSiteDetection(1);
    ASSERT_TRUE(within(milliseconds(2000), [] { return reads() > 0; }));
    appConfig.DetectWeb = c.detectWeb;
    settle();
    auto woken = Clock::now();
    for (uint32_t key : c.keys) detection.wakeSiteDetection(key);
    std::this_thread::sleep_until(woken + milliseconds(500));
    EXPECT_EQ(reads(), 0u);
  }
  appConfig.DetectWeb = true;
  EXPECT_TRUE(within(milliseconds(2000), [] { return reads() > 0; })) << "the poll came not";
}

// A page that retitles itself every 2 ms for 1.5 s: the wakes add up to passes no closer than
// the gap, well below one per change, and once the storm ends at most one more pass runs
// before the poll: nothing piles up.
TEST_F(DetectWakeTest, AStormOfTitleChangesIsCoalesced) {
  settle();
  const milliseconds storm(1500);
  int changes = 0;
  auto start = Clock::now();
  while (Clock::now() - start < storm) {
    port::setFakeTitle(101, "진행 " + std::to_string(changes) + " - Chrome");
    detection.wakeSiteDetection(1);
    ++changes;
    std::this_thread::sleep_for(milliseconds(2));
  }
  auto ended = Clock::now();
  size_t during = reads();
  clearReads();
  std::this_thread::sleep_until(ended + milliseconds(800));
  size_t after = reads();
  double seconds = std::chrono::duration<double>(ended - start).count();
  std::printf("storm: %d changes in %.2f s ran %zu passes, %zu after it\n", changes, seconds,
              during, after);
  EXPECT_GE(during, 5u) << "the storm's wakes ran no passes";
  EXPECT_LE(during, static_cast<size_t>(seconds * 1000 / kWakeGap.count()) + 2);
  EXPECT_LE(during + after, static_cast<size_t>(changes) + 2);
  EXPECT_LE(after, 1u) << "passes piled up behind the storm";
}

}  // namespace
}  // namespace varnok
