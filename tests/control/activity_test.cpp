/*
 * Tests the bounded activity log and the passes that feed it. activityLog keeps the newest passes
 * up to its bound while counting all of them, and setPassSites removes duplicate sites and caps
 * the stored names. A passRunner built on a log adds one passRecord per stop or start pass, with
 * its counts, trigger, sites and time. For stops it also sums the memory freed from working sets
 * read before the pass, and this total is added to the notice. The costtest machine scripts
 * processes with working sets and the processes that host services.
 */
#include "control/activity.h"
#include "control/pass_runner.h"

#include <gtest/gtest.h>

#include <chrono>

#include "control/engine.h"
#include "cost_fixture.h"
#include "store/config.h"

namespace varnok {
namespace {

using namespace costtest;

// The programs field serves only as a tag, so the order of records can be read back.
passRecord numbered(int n) {
  passRecord r;
  r.programs = n;
  return r;
}

TEST(ActivityLog, KeepsTheLatestUpToItsBoundNewestFirstAndCountsEveryPass) {
  activityLog log(3);
  EXPECT_TRUE(recentPasses(log).passes.empty());
  for (int n = 1; n <= 5; ++n) recordPass(log, numbered(n));
  activityView view = recentPasses(log);
  ASSERT_EQ(view.passes.size(), 3u);
  EXPECT_EQ(view.passes[0].programs, 5);
  EXPECT_EQ(view.passes[1].programs, 4);
  EXPECT_EQ(view.passes[2].programs, 3);
  // recorded counts all five passes, although only the newest three are kept.
  EXPECT_EQ(view.recorded, 5u);
  // The log that start-up makes holds the bound that the page is told about.
  activityLog programs;
  EXPECT_EQ(programs.bound, kActivityBound);
}

TEST(ActivityLog, APassNamesEachSiteOnceAndKeepsTheFirstFewOfMany) {
  passRecord r;
  // The duplicate "bank" is dropped and first-seen order is kept, so siteCount is 2.
  setPassSites(r, {"bank", "gov", "bank"});
  EXPECT_EQ(r.sites, (std::vector<std::string>{"bank", "gov"}));
  EXPECT_EQ(r.siteCount, 2u);
  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("site" + std::to_string(i));
  // Storing 25 names keeps only the first kActivitySiteNames of them, while siteCount still gives
  // all 25.
  setPassSites(r, many);
  EXPECT_EQ(r.sites.size(), kActivitySiteNames);
  EXPECT_EQ(r.sites.front(), "site0");
  EXPECT_EQ(r.siteCount, 25u);
}

class PassActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMachine();
    varnokConfig c = defaultConfig();
    c.UseWinNoti = true;
    appConfig.store(c);
  }
  void TearDown() override { resetMachine(); }

  activityLog log;
  // passes takes log at construction, so log must stay declared above it and be built first.
  passRunner passes{log};  // the passes record in log

  // The entry that the pass just run added to the log.
  passRecord lastPass() {
    activityView view = recentPasses(log);
    EXPECT_FALSE(view.passes.empty());
    // If the log is empty, the failed expectation is reported and a default record is returned,
    // instead of calling front() on an empty list.
    return view.passes.empty() ? passRecord{} : view.passes.front();
  }
  std::vector<std::string> notices() {
    recursiveLock l(port::fakeOs().mu);
    std::vector<std::string> out;
    for (const auto& n : port::fakeOs().notices) out.push_back(n.title + " | " + n.message);
    return out;
  }
};

const std::string kStopped2And2 =
    "플러그인 정지 | 1 개의 프로그램과 2 개의 서비스가 정지되었습니다. 일부 서비스나 프로세스는 "
    "정지되지 못할 수 있습니다.";

TEST_F(PassActivityTest, AStopTellsTheMemoryOfWhatItEndedAndStoppedAsReadBefore) {
  // In the first case, agent.exe's 10 + 5 MiB and host.exe's 20 MiB give 35 MiB. shared.exe also
  // hosts StaysOn, which keeps running, so its 40 MiB does not count. When the second instance
  // cannot be read, 30 MiB is reported as a lower bound, with one process unread.
  struct {
    const char* what;
    uint64_t secondInstance;  // 0: it cannot be asked
    std::string sentence;
    uint64_t freed;
    int unread;
  } cases[] = {
      // Both instances of agent.exe, and host.exe, which ran PlugSvc alone. SharedSvc's process
      // also runs a service that is left running, so it frees nothing.
      {"all read", 5 * kMiB, " 정지한 플러그인이 쓰던 메모리 35.0 MB를 비웠습니다.", 35 * kMiB, 0},
      {"one ended process unread", 0, " 정지한 플러그인이 쓰던 메모리 30.0 MB 이상을 비웠습니다.",
       30 * kMiB, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    // Each process is given as pid, image name and working set. Each service is mapped to the pid
    // of its host process.
    scriptMachine(
        {
            {100, "agent.exe", 10 * kMiB},
            {101, "agent.exe", c.secondInstance},
            {200, "host.exe", 20 * kMiB},
            {300, "shared.exe", 40 * kMiB},
        },
        {{"PlugSvc", 200}, {"SharedSvc", 300}, {"StaysOn", 300}});
    auto before = std::chrono::system_clock::now();
    EXPECT_EQ(passes.runStopPass(
                  std::vector<oneTarget>{profile("bank", {program("agent.exe")},
                                                 {service("PlugSvc"), service("SharedSvc")})},
                  passTrigger::browser),
              (passCounts{1, 2, 0}))
        << c.what;
    // The counts' text as ever, the memory after it.
    EXPECT_EQ(notices(), (std::vector<std::string>{kStopped2And2 + c.sentence})) << c.what;
    passRecord r = lastPass();
    EXPECT_EQ(r.kind, passKind::stop) << c.what;
    EXPECT_EQ(r.trigger, passTrigger::browser) << c.what;
    EXPECT_EQ(r.sites, (std::vector<std::string>{"bank"})) << c.what;
    EXPECT_EQ(r.programs, 1) << c.what;
    EXPECT_EQ(r.services, 2) << c.what;
    EXPECT_EQ(r.freedBytes, c.freed) << c.what;
    EXPECT_EQ(r.freedUnread, c.unread) << c.what;
    // r.time holds milliseconds since the epoch and must fall within a second of the time the pass
    // ran.
    auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(r.time));
    EXPECT_GE(time, before - std::chrono::seconds(1)) << c.what;
    EXPECT_LE(time, std::chrono::system_clock::now() + std::chrono::seconds(1)) << c.what;
  }
}

TEST_F(PassActivityTest, AStopWhoseProcessesCannotBeReadOrThatEndsNothingTellsNoMemory) {
  // A removal-less stop of a service whose process cannot be asked: the counts alone.
  scriptMachine({{200, "host.exe", 0}}, {{"PlugSvc", 200}});
  EXPECT_EQ(passes.runStopPass(std::vector<oneTarget>{profile("bank", {}, {service("PlugSvc")})},
                               passTrigger::page),
            (passCounts{0, 1, 0}));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0],
            "플러그인 정지 | 0 개의 프로그램과 1 개의 서비스가 정지되었습니다. 일부 "
            "서비스나 프로세스는 정지되지 못할 수 있습니다.");
  EXPECT_EQ(lastPass().freedBytes, uint64_t{0});
  EXPECT_EQ(lastPass().freedUnread, 1);
  EXPECT_EQ(lastPass().trigger, passTrigger::page);

  // Nothing runs: no notice, yet the pass is in the list with its zero counts.
  scriptMachine({}, {{"PlugSvc", 0}});
  uint64_t recorded = recentPasses(log).recorded;
  EXPECT_EQ(passes.runStopPass(std::vector<oneTarget>{profile("bank", {}, {service("PlugSvc")})},
                               passTrigger::startup),
            (passCounts{0, 0, 0}));
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_EQ(recentPasses(log).recorded, recorded + 1);
  EXPECT_EQ(lastPass().trigger, passTrigger::startup);
  EXPECT_EQ(lastPass().services, 0);
  EXPECT_EQ(lastPass().freedBytes, uint64_t{0});
}

TEST_F(PassActivityTest, AStartIsListedWithItsTriggerAndNoMemory) {
  scriptMachine({}, {{"PlugSvc", 0}});
  EXPECT_EQ(passes.runStartPass(std::vector<oneTarget>{profile("gov", {}, {service("PlugSvc")}),
                                                       profile("bank", {})},
                                passTrigger::browser),
            (passCounts{0, 1, 0}));
  passRecord r = lastPass();
  EXPECT_EQ(r.kind, passKind::start);
  EXPECT_EQ(r.trigger, passTrigger::browser);
  EXPECT_EQ(r.sites, (std::vector<std::string>{"gov", "bank"}));
  EXPECT_EQ(r.services, 1);
  // A start leaves freedBytes empty instead of zero.
  EXPECT_FALSE(r.freedBytes.has_value());
  // A start reads no working set.
  EXPECT_EQ(workingSetReads(), 0);
}

}  // namespace
}  // namespace varnok
