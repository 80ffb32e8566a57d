/*
 * Tests the registry of browser windows, each entry holding a window handle, a key and the sites
 * detected in that window, and how removing a window stops plug-ins. Registration keeps the first
 * handle given for a key, and findBrowser returns the entry with its index. delBrowser removes an
 * entry and, when the entry had detected sites, sends a site-ended notice and runs one engine pass
 * that ends the plug-ins of sites no remaining window needs. A scripted run of opens, title
 * changes, detection passes and closes checks which sites stop at each close. A threaded test
 * checks how removal, detection and registration take the pass lock and the registry's lock.
 */
#include "detect/browser_registry.h"

#include <gtest/gtest.h>

#include <future>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "detect/detection_loop.h"
#include "tests/detect/detect_fixture.h"

namespace varnok {
namespace {

using testing::DetectTest;
using testing::kTaskkill;
using testing::plugName;

// Titles of the site-ended notice and the plug-in stop notice, matched against the titles the fake
// OS records.
const char kSiteEnded[] = "실시간 감지 - 사이트 종료";
const char kStopCounts[] = "플러그인 정지";

using BrowserRegistryTest = DetectTest;

TEST_F(BrowserRegistryTest, RegistersInOrderAndKeepsTheFirstWindowOfAProcess) {
  // What findBrowser returns for a key it does not find: no entry and position -1.
  std::pair<browserProcess*, int> none{nullptr, -1};
  browsers.withEntries(
      [&](std::vector<browserProcess>& entries) { EXPECT_EQ(findBrowser(entries, 10), none); });
  browsers.addNewBrowser(10, 100);
  browsers.addNewBrowser(20, 200);
  browsers.addNewBrowser(10, 101);
  browsers.addNewBrowser(0, 0);
  // Key 0 is an ordinary key: its first registration is kept and this second handle is dropped, as
  // it was for key 10.
  browsers.addNewBrowser(0, 5);
  EXPECT_EQ(registry(), (std::vector<browserProcess>{{100, 10, {}}, {200, 20, {}}, {0, 0, {}}}));
  browsers.withEntries([&](std::vector<browserProcess>& entries) {
    auto [entry, position] = findBrowser(entries, 20);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &entries[1]);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(findBrowser(entries, 30), none);
  });
}

// Removing an unknown key, or the same key twice, changes nothing else, and removing a window with
// no detected sites shows no notice, launches nothing and runs no engine pass.
TEST_F(BrowserRegistryTest, RemovingWithoutDetectedSitesIsSilent) {
  setStore({"KBank"});
  setRunning({plugName("KBank")});
  browsers.addNewBrowser(10, 100);
  browsers.addNewBrowser(20, 200);
  browsers.addNewBrowser(30, 300);
  browsers.delBrowser(99);  // never registered
  EXPECT_EQ(registry().size(), 3u);
  browsers.delBrowser(20);
  EXPECT_EQ(registry(), (std::vector<browserProcess>{{100, 10, {}}, {300, 30, {}}}));
  browsers.delBrowser(20);  // already gone
  EXPECT_EQ(registry().size(), 2u);
  EXPECT_TRUE(noticeTitles().empty());
  EXPECT_TRUE(launched().empty());
  EXPECT_EQ(enginePasses(), 0);
}

// Removing window 20 ends only the programs of its own detected sites; a site no longer in the
// store still produces the notice and one engine pass, but nothing to end.
TEST_F(BrowserRegistryTest, RemovingAWindowWithSitesStopsExactlyThoseSites) {
  struct Case {
    const char* name;
    bool useWinNoti;
    std::vector<std::string> detected;
    std::vector<std::string> kills;  // programs the stop pass ends, sorted
  } cases[] = {
      {"notices on", true, {"Shop", "KBank"}, {"KBank.exe", "Shop.exe"}},
      {"notices off", false, {"Shop", "KBank"}, {"KBank.exe", "Shop.exe"}},
      {"site removed from the store since", true, {"Gone"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fixture state is reset for each case because every case registers the same keys.
    SetUp();
    setStore({"KBank", "Gov24", "Shop"});
    setRunning({plugName("KBank"), plugName("Gov24"), plugName("Shop")});
    appConfig.UseWinNoti = c.useWinNoti;
    browsers.addNewBrowser(10, 100);
    browsers.addNewBrowser(20, 200);
    browsers.addNewBrowser(30, 300);
    browsers.withEntries([&](std::vector<browserProcess>& entries) {
      entries[1].DetectSites = c.detected;
      entries[2].DetectSites = {"Gov24"};  // another window's sites are left alone
    });
    // The site-ended notice must already be out when the stop pass asks for the inventory.
    size_t noticesAtInventory = 99;
    {
      mutexLock l(port::fakeSystemInventory().mu);
      // Records how many notices existed at the first inventory read; 99 marks that no read has
      // happened yet.
      port::fakeSystemInventory().onRead = [&](port::FakeInventoryRead) {
        if (noticesAtInventory == 99) noticesAtInventory = noticeTitles().size();
      };
    }

    browsers.delBrowser(20);

    std::vector<std::string> kills;
    for (const std::string& program : c.kills) kills.push_back(killOf(program));
    EXPECT_EQ(launched(), kills);
    EXPECT_EQ(enginePasses(), 1);
    std::vector<std::string> notices;
    // With notices off nothing is shown, but the same programs are still ended.
    if (c.useWinNoti) {
      notices.push_back(kSiteEnded);
      if (!kills.empty()) notices.push_back(kStopCounts);
      EXPECT_EQ(noticesAtInventory, 1u);
    }
    EXPECT_EQ(noticeTitles(), notices);
    if (c.useWinNoti) {
      recursiveLock l(port::fakeOs().mu);
      EXPECT_EQ(port::fakeOs().notices[0].message,
                "웹브라우저가 종료되었습니다. 해당 브라우저가 사용한 플러그인을 중지시킵니다.");
    }
    // Window 30 keeps its own detected site through window 20's removal.
    EXPECT_EQ(registry(), (std::vector<browserProcess>{{100, 10, {}}, {300, 30, {"Gov24"}}}));
  }
}

// A site's plug-ins stop when the last window that needs them goes: the last one in which the
// site was detected, unless another window shows it in its title at that moment.
TEST_F(BrowserRegistryTest, ASiteStopsWithTheLastWindowThatNeedsIt) {
  // A step of the script; each close also checks which sites' plug-ins that close stops.
  struct Event {
    enum Kind { open, title, pass, close } kind;
    uint32_t window = 0;                    // key k: handle 100 + k
    std::string text{};                     // open: the browser's executable; title: the title
    std::vector<std::string> stopped = {};  // close: the sites whose plug-ins stop, sorted
  };
  using E = Event;
  struct Case {
    const char* name;
    // Adjusts the configuration for a case after notices and web detection are turned on.
    void (*settings)(varnokConfig&);
    std::vector<Event> events;
  } cases[] = {
      {"popup closed first, then the main window",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, "KBank 인증서 - Google Chrome"},
        {E::pass},
        {E::close, 2, "", {}},
        {E::close, 1, "", {"KBank"}}}},
      {"main window closed first, then the popup",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, "KBank 인증서 - Google Chrome"},
        {E::pass},
        {E::close, 1, "", {}},
        {E::close, 2, "", {"KBank"}}}},
      {"two browsers on one site",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::open, 2, "msedge.exe"},
        {E::title, 2, "KBank - 개인 - Microsoft\xE2\x80\x8B Edge"},
        {E::pass},
        {E::close, 2, "", {}},
        {E::close, 1, "", {"KBank"}}}},
      {"a window moved on to another site keeps the first one it detected",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::title, 1, "Gov24 - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, "KBank - Google Chrome"},
        {E::pass},
        {E::close, 2, "", {}},
        {E::close, 1, "", {"Gov24", "KBank"}}}},
      {"only the sites no other window has detected stop",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::title, 1, "Shop - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, "Shop - Google Chrome"},
        {E::pass},
        {E::close, 1, "", {"KBank"}},
        {E::close, 2, "", {"Shop"}}}},
      {"a popup that replaces another before the next pass takes the site over",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank 로그인 - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, "KBank 이체 - Google Chrome"},
        {E::close, 1, "", {}},
        {E::pass},
        {E::close, 2, "", {"KBank"}}}},
      {"a window that merely exists (hidden, or showing another page) keeps nothing up",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, ""},
        {E::open, 3, "chrome.exe"},
        {E::title, 3, "News - Google Chrome"},
        {E::close, 1, "", {"KBank"}}}},
      {"the last window hidden: still registered, so the site stays up until it goes",
       [](varnokConfig&) {},
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::open, 2, "chrome.exe"},
        {E::title, 2, "KBank - Google Chrome"},
        {E::pass},
        {E::close, 1, "", {}},
        {E::title, 2, ""},
        {E::pass},
        {E::close, 2, "", {"KBank"}}}},
      {"a window of a browser that is not watched takes nothing over",
       [](varnokConfig& c) { c.ProbeWhale = false; },
       {{E::open, 1, "chrome.exe"},
        {E::title, 1, "KBank - Google Chrome"},
        {E::pass},
        {E::open, 2, "whale.exe"},
        {E::title, 2, "KBank"},
        {E::close, 1, "", {"KBank"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    varnokConfig config = defaultConfig();
    // Both notices are on for every case, so each close that stops something must show exactly the
    // two titles.
    config.UseWinNoti = config.DetectWeb = true;
    c.settings(config);
    appConfig.store(config);
    setStore({"KBank", "Gov24", "Shop"});
    setRunning({plugName("KBank"), plugName("Gov24"), plugName("Shop")});
    for (size_t i = 0; i < c.events.size(); ++i) {
      const Event& e = c.events[i];
      SCOPED_TRACE("event " + std::to_string(i));
      switch (e.kind) {
        case Event::open:
          browsers.addNewBrowser(e.window, 100 + e.window, e.text);
          break;
        case Event::title:
          port::setFakeTitle(100 + e.window, e.text);
          break;
        case Event::pass:
          detection.detectSitesOnce();
          break;
        case Event::close: {
          // Clears earlier launches, passes and notices so that only this close's effects are
          // checked.
          clearObservations();
          {
            mutexLock l(port::fakeWindows().mu);
            // The closing window's title is removed first, so that it cannot count as another
            // window showing the site.
            port::fakeWindows().titles.erase(100 + e.window);
          }
          browsers.delBrowser(e.window);
          std::vector<std::string> kills;
          for (const std::string& site : e.stopped) kills.push_back(killOf(plugName(site)));
          EXPECT_EQ(launched(), kills);
          // A close that stops no site runs no engine pass and shows no notice.
          EXPECT_EQ(enginePasses(), e.stopped.empty() ? 0 : 1);
          std::vector<std::string> notices;
          if (!e.stopped.empty()) notices = {kSiteEnded, kStopCounts};
          EXPECT_EQ(noticeTitles(), notices);
          break;
        }
      }
    }
  }
}

// Waits up to two seconds for done.
bool eventually(const std::function<bool()>& done) {
  // Polls every 10 ms for 200 rounds, then checks one last time after the final sleep.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The operations that take both locks take the pass lock first and never hold the registry's
// lock while waiting for it; a registration needs the registry's lock only.
TEST_F(BrowserRegistryTest, LockOrder) {
  // Thread turn holds a turn of passes until letGo is set; the task then runs one operation, which
  // must either still be waiting after 50 ms with the registry's lock free, or finish while the
  // pass lock is held.
  struct Case {
    const char* name;
    std::function<void()> run;
    bool needsPassLock;
  } cases[] = {
      {"delBrowser", [this] { browsers.delBrowser(10); }, true},
      {"detectSitesOnce", [this] { detection.detectSitesOnce(); }, true},
      {"addNewBrowser", [this] { browsers.addNewBrowser(11, 110); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Key 10 is registered again in every case; after the first case removes it, the second case
    // finds it registered once more.
    browsers.addNewBrowser(10, 100);
    // A turn of passes that lasts until it is let go.
    std::promise<void> holding, letGo;
    std::thread turn([&] {
      passes.serialised([&](passTurn&) {
        holding.set_value();
        letGo.get_future().wait();
      });
    });
    holding.get_future().wait();
    std::atomic<bool> done{false};
    std::thread task([&] {
      c.run();
      done = true;
    });
    if (c.needsPassLock) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(done);
      // Free to take: the task waits for the pass lock without holding the registry's lock.
      EXPECT_FALSE(browsers.lockHeld())
          << "the registry's lock held while waiting for the pass lock";
    } else {
      EXPECT_TRUE(eventually([&] { return done.load(); }));
    }
    // The turn is let go before joining, because a task waiting for the pass lock could otherwise
    // never finish.
    letGo.set_value();
    turn.join();
    task.join();
  }
}

}  // namespace
}  // namespace varnok
