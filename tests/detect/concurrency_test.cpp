// Everything that takes the pass lock, the registry's lock, the profile store's lock or the
// settings' lock, at the same time over the in-memory OS: the admin page's stop and start passes
// and site-list counts, the detection loop, browser registrations and removals, profile adds and
// removals, and settings replacements, each on a task of its own. Every task runs a fixed number of
// rounds. The ThreadSanitizer build runs this to find data races and lock-order inversions; every
// build checks that nothing deadlocks and that the shared state ends as the last operations left
// it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/autostart.h"
#include "detect/detection_loop.h"
#include "store/json_codec.h"
#include "tests/detect/detect_fixture.h"
#include "web/handlers.h"

namespace varnok {
namespace {

using std::chrono::milliseconds;
using testing::DetectTest;

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConcurrencyTest : public DetectTest {
 protected:
  void SetUp() override {
    DetectTest::SetUp();
    namespace fs = std::filesystem;
    previous_ = fs::current_path();
    std::random_device random;
    do {
      dir_ = fs::temp_directory_path() /
             ("varnok-concurrency-" + std::to_string(random()) + std::to_string(random()));
    } while (!fs::create_directory(dir_));
    fs::current_path(dir_);
    setStore({"KBank", "Gov24", "Shop"});
    setRunning({"Shop.exe"});
    port::setFakeTitle(101, "KBank 인터넷뱅킹 - Chrome");
    port::setFakeTitle(102, "Gov24 - Whale");
    port::setFakeTitle(103, "about:blank - Mozilla Firefox");
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    DetectTest::TearDown();
  }

  oneTarget storedProfile(const std::string& site) {
    const std::vector<oneTarget> targets =
        profiles.peek().targets.value_or(std::vector<oneTarget>{});
    for (const oneTarget& t : targets)
      if (t.SiteName == site) return t;
    return {};
  }

  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

webRequest query(const std::string& q) {
  webRequest req;
  req.method = "GET";
  req.remoteAddress = "127.0.0.1:50000";
  req.query = q;
  return req;
}

TEST_F(ConcurrencyTest, PassesDetectionRegistrationsProfilesAndSettingsTogether) {
  constexpr int kRounds = 100;
  const oneTarget gov24 = storedProfile("Gov24");
  const std::string gov24Json = encodeJson(gov24);
  const oneTarget temp{"Temp", std::vector<Win32_Process>{}, std::vector<Win32_Service>{}, {}};
  const std::string tempJson = encodeJson(temp);
  varnokConfig chromeOff = defaultConfig();
  chromeOff.DetectWeb = chromeOff.UseWinNoti = true;
  chromeOff.ProbeChrome = false;
  varnokConfig allOn = defaultConfig();
  allOn.DetectWeb = allOn.UseWinNoti = true;
  const std::string chromeOffText = encodeJson(chromeOff);
  const std::string allOnText = encodeJson(allOn);

  // A deadlock fails the run with a message instead of hanging it.
  struct finish {
    mutex mu;
    condition cv;
    bool done VARNOK_GUARDED_BY(mu) = false;
  } finished;
  std::thread watchdog([&finished] {
    mutexLock l(finished.mu);
    if (!finished.cv.waitFor(finished.mu, std::chrono::seconds(120),
                             [&finished]()
                                 VARNOK_REQUIRES(finished.mu) { return finished.done; })) {
      std::fprintf(stderr, "concurrency test: the tasks did not finish in 120 s (deadlock?)\n");
      std::abort();
    }
  });

  std::atomic<bool> stopLoop{false};
  std::thread loop([&] {
    detection.detectSiteLoop([&](milliseconds) {
      std::this_thread::sleep_for(milliseconds(1));
      return !stopLoop;
    });
  });

  std::vector<std::thread> tasks;
  // The admin page: all-profile passes, a selected pass and the site list, each in a turn of
  // passes.
  tasks.emplace_back([&] {
    webContext ctx;
    ctx.profiles = &profiles;
    ctx.passes = &passes;
    ctx.activity = &activity;
    ctx.parts = &parts;
    for (int i = 0; i < kRounds; ++i) {
      webReply reply;
      allStopAndStart(ctx, query(i % 2 ? "cmd=start" : "cmd=stop"), reply);
      selectStart(ctx, query("siteNames=%5B%22KBank%22%2C%22Temp%22%5D"), reply);
      getTargetList(ctx, query(""), reply);
      EXPECT_EQ(reply.body.substr(0, 12), R"({"Targets":[)");
    }
  });
  // The component's reports: windows of three browsers come and go; the last round leaves all
  // three registered, in order.
  tasks.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      for (uint32_t p = 1; p <= 3; ++p) browsers.addNewBrowser(p, 100 + p);
      for (uint32_t p = 1; p <= 3; ++p)
        if ((i + p) % 2 || i == kRounds - 1) browsers.delBrowser(p);
    }
    for (uint32_t p = 1; p <= 3; ++p) browsers.addNewBrowser(p, 100 + p);
  });
  // Profiles added and removed; Gov24 ends up last.
  tasks.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      profiles.addTarget(tempJson);
      profiles.removeTarget("Temp");
      profiles.removeTarget("Gov24");
      profiles.addTarget(gov24Json);
    }
  });
  // Settings replaced back and forth while the loop reads the flags; all on at the end.
  tasks.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      replaceConfig(appConfig, chromeOff, chromeOffText);
      EXPECT_TRUE(appConfig.snapshot().DetectWeb);
      replaceConfig(appConfig, allOn, allOnText);
    }
  });

  for (std::thread& t : tasks) t.join();
  stopLoop = true;
  loop.join();
  {
    mutexLock l(finished.mu);
    finished.done = true;
  }
  finished.cv.notifyAll();
  watchdog.join();

  // The profiles as the last changes left them, in the file too.
  std::vector<std::string> sites;
  {
    const targetData stored{profiles.peek().targets};
    ASSERT_TRUE(stored.Targets);
    for (const oneTarget& t : *stored.Targets) sites.push_back(t.SiteName);
    targetData onDisk;
    EXPECT_FALSE(decodeJson(fileText(dir_ / kTargetFileName), onDisk));
    EXPECT_EQ(onDisk, stored);
  }
  EXPECT_EQ(sites, (std::vector<std::string>{"KBank", "Shop", "Gov24"}));
  EXPECT_EQ(storedProfile("Gov24"), gov24);

  // The last settings, in the file as sent.
  EXPECT_EQ(appConfig.snapshot(), allOn);
  EXPECT_EQ(fileText(dir_ / kConfigFileName), allOnText);

  // The three windows registered last, each detecting the site of its own title only.
  detection.detectSitesOnce();
  EXPECT_EQ(registry(),
            (std::vector<browserProcess>{{101, 1, {"KBank"}}, {102, 2, {"Gov24"}}, {103, 3, {}}}));
}

}  // namespace
}  // namespace varnok
