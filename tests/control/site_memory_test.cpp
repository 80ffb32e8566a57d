#include "control/site_memory.h"

#include <gtest/gtest.h>

#include "control/inventory.h"
#include "cost_fixture.h"

namespace varnok {
namespace {

using namespace costtest;

sitesMemory measure(const OptList<oneTarget>& targets) {
  std::vector<Win32_Process> processes = getCurrProcess().list;
  std::vector<Win32_Service> services = getCurrService().list;
  return measureSites(targets, processes, services,
                      judgeLive(processes, services, scopeOf(targets)));
}

class SiteMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMachine(); }
  void TearDown() override { resetMachine(); }
};

TEST_F(SiteMemoryTest, EachSiteSumsItsProcessesAndTheTotalCountsEachProcessOnce) {
  scriptMachine(
      {
          {11, "agent.exe", 10 * kMiB},  // two instances of one program
          {12, "agent.exe", 5 * kMiB},
          {20, "host.exe", 20 * kMiB},  // runs SvcA and SvcA2, both of site a
          {30, "keys.exe", 7 * kMiB},   // of site b only
          {40, "other.exe", 100 * kMiB},
      },
      {{"SvcA", 20}, {"SvcA2", 20}, {"SvcB", 30}, {"Idle", 0}});
  OptList<oneTarget> targets = std::vector<oneTarget>{
      profile("a", {program("agent.exe")}, {service("SvcA")}, {service("SvcA2")}),
      // agent.exe belongs to both sites; a stopped service and a program that does not run
      // add nothing.
      profile("b", {program("agent.exe"), program("gone.exe")}, {service("SvcB"), service("Idle")}),
      profile("empty", {}),
  };
  sitesMemory m = measure(targets);
  ASSERT_EQ(m.sites.size(), 3u);
  EXPECT_EQ(m.sites[0].bytes, 35 * kMiB);
  EXPECT_EQ(m.sites[0].read, 3);
  EXPECT_EQ(m.sites[1].bytes, 22 * kMiB);
  EXPECT_EQ(m.sites[1].read, 3);
  EXPECT_EQ(m.sites[2].bytes, 0u);
  EXPECT_EQ(m.sites[2].read + m.sites[2].unread, 0);
  // 11, 12, 20 and 30 once each, although 11 and 12 belong to two sites.
  EXPECT_EQ(m.total.bytes, 42 * kMiB);
  EXPECT_EQ(m.total.read, 4);
  EXPECT_EQ(m.total.unread, 0);
  // Each process is asked once per measurement, whichever sites list it.
  EXPECT_EQ(workingSetReads(), 4);
}

// A service that reported SERVICE_STOPPED has no process, whatever identifier and controls it
// still lists: it adds nothing, and it shares no process with a listed one.
TEST_F(SiteMemoryTest, AStoppedServiceAddsNothingWhateverItStillLists) {
  scriptMachine({{20, "host.exe", 20 * kMiB}, {30, "keys.exe", 7 * kMiB}},
                {{"SvcA", 20},
                 {"Left", 20, true, "C:\\Other\\left.exe", "Stopped"},
                 {"SvcB", 30, true, "C:\\Plug\\host.exe", "Stopped"}});
  OptList<oneTarget> targets = std::vector<oneTarget>{
      profile("a", {}, {service("SvcA")}),
      profile("b", {}, {service("SvcB")}),
  };
  sitesMemory m = measure(targets);
  EXPECT_EQ(m.sites[0].bytes, 20 * kMiB);
  EXPECT_TRUE(m.sites[0].shared.empty());
  EXPECT_EQ(m.sites[1].read + m.sites[1].unread, 0);
  EXPECT_EQ(m.total.bytes, 20 * kMiB);
}

TEST_F(SiteMemoryTest, AProcessThatCannotBeAskedGivesNoFigureRatherThanZero) {
  scriptMachine({{11, "agent.exe", 10 * kMiB}, {12, "agent.exe", 0}, {30, "keys.exe", 0}},
                {{"SvcB", 30}});
  OptList<oneTarget> targets = std::vector<oneTarget>{
      profile("a", {program("agent.exe")}),
      profile("b", {}, {service("SvcB")}),
  };
  sitesMemory m = measure(targets);
  EXPECT_EQ(m.sites[0].bytes, 10 * kMiB);
  EXPECT_EQ(m.sites[0].read, 1);
  EXPECT_EQ(m.sites[0].unread, 1);
  EXPECT_EQ(m.sites[1].read, 0);
  EXPECT_EQ(m.sites[1].unread, 1);
  EXPECT_EQ(m.total.unread, 2);
}

TEST_F(SiteMemoryTest, ASharedServiceProcessIsLeftOutAndWhatPassesNeverTouchIsNotCounted) {
  scriptMachine(
      {
          {50, "svchost.exe", 60 * kMiB},  // Windows' own, hosting a plug-in's service too
          {60, "host.exe", 30 * kMiB},     // a plug-in host that also runs a service no one lists
          {70, "msedge.exe", 300 * kMiB},  // the user's browser, listed by mistake
          {80, "agent.exe", 4 * kMiB},
      },
      {
          {"PlugInSvchost", 50, true, "C:\\Windows\\system32\\svchost.exe -k netsvcs"},
          {"Dnscache", 50, true, "C:\\Windows\\system32\\svchost.exe -k netsvcs"},
          {"PlugShared", 60},
          {"Unlisted", 60},
      });
  OptList<oneTarget> targets =
      std::vector<oneTarget>{profile("a", {program("msedge.exe"), program("agent.exe")},
                                     {service("PlugInSvchost"), service("PlugShared")})};
  sitesMemory m = measure(targets);
  EXPECT_EQ(m.sites[0].bytes, 4 * kMiB);
  EXPECT_EQ(m.sites[0].read, 1);
  EXPECT_EQ(m.sites[0].unread, 0);
  // Windows' own service is guarded (the list marks it already); the other is shared.
  EXPECT_EQ(m.sites[0].shared, (std::vector<std::string>{"PlugShared"}));
  EXPECT_EQ(m.total.bytes, 4 * kMiB);
}

TEST_F(SiteMemoryTest, NoProfilesNoFiguresAndTheTextsOfAmounts) {
  scriptMachine({{11, "agent.exe", 10 * kMiB}}, {});
  EXPECT_TRUE(measure(std::nullopt).sites.empty());
  EXPECT_EQ(workingSetReads(), 0);
  struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0.0 MB"},
               {kMiB / 10, "0.1 MB"},
               {35 * kMiB + kMiB / 2, "35.5 MB"},
               {1023 * kMiB, "1023.0 MB"},
               {1024 * kMiB, "1.00 GB"},
               {1536 * kMiB, "1.50 GB"}};
  for (const auto& c : cases) EXPECT_EQ(memoryText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace varnok
