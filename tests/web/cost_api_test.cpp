// The API's figures of what the plug-ins cost and its list of this run's passes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "control/activity.h"
#include "tests/control/cost_fixture.h"
#include "web_fixture.h"

namespace varnok {
namespace {

using namespace webtest;
namespace json = boost::json;
using costtest::kMiB;

// TearDown resets the scripted machine after the web fixture's own teardown, so no process or
// service script from one test is seen by the next.
class CostApiTest : public WebTest {
 protected:
  void TearDown() override {
    WebTest::TearDown();
    costtest::resetMachine();
  }
  // A non-object or unparsable body gives an empty object. The failure is then reported by the
  // EXPECTs above, not by as_object throwing here.
  json::object reply(const std::string& target) {
    httpReply r = api(target);
    EXPECT_EQ(r.result_int(), 200) << target;
    boost::system::error_code ec;
    json::value v = json::parse(r.body(), ec);
    EXPECT_FALSE(ec) << target << ": " << r.body();
    return v.is_object() ? v.as_object() : json::object{};
  }
};

TEST_F(CostApiTest, TheSiteListAddsEachSitesMemoryAndTheTotalBesideItsFields) {
  startServer();
  // Processes are pid, image name and working set; services are name and the pid that runs them.
  // Two agent.exe processes (11 and 12) match one program entry. keys.exe has a working set of 0,
  // which the figures below count as unread. SharedSvc and Unlisted share pid 40.
  costtest::scriptMachine({{11, "agent.exe", 10 * kMiB},
                           {12, "agent.exe", 6 * kMiB},
                           {20, "host.exe", 20 * kMiB},
                           {30, "keys.exe", 0},
                           {40, "shared.exe", 50 * kMiB}},
                          {{"SvcA", 20}, {"SvcB", 30}, {"SharedSvc", 40}, {"Unlisted", 40}});
  setProfiles(
      {costtest::profile("a", {costtest::program("agent.exe")}, {costtest::service("SvcA")}),
       costtest::profile("b", {costtest::program("agent.exe")}, {costtest::service("SvcB")},
                         {costtest::service("SharedSvc")}),
       costtest::profile("c", {}, {costtest::service("SvcB")}),
       costtest::profile("idle", {costtest::program("gone.exe")})});
  json::object list = reply("/getTargetList");
  // The fields that callers already read are there as before.
  for (const char* key : {"Targets", "Count", "NoCommandLine", "Guarded"})
    EXPECT_TRUE(list.contains(key)) << key;
  EXPECT_EQ(list["Count"].as_array().size(), 4u);
  // Profile a: agent.exe 10 + 6 MiB plus SvcA's host.exe 20 MiB makes 36 MiB from 3 reads. Profile
  // b: agent.exe 16 MiB from 2 reads; SvcB's pid 30 is unread, and SharedSvc's pid 40 is listed as
  // shared, not added. Profile c has no readable process, so Bytes is null rather than 0. Profile
  // idle runs nothing, so it gets 0.
  EXPECT_EQ(json::serialize(list["Memory"]),
            // a: agent.exe twice and host.exe; b: agent.exe twice, keys.exe unread, SharedSvc's
            // process shared with a service that no profile lists; c: nothing readable, which
            // is no figure; idle: nothing runs.
            "[{\"Bytes\":" + std::to_string(36 * kMiB) +
                ",\"Read\":3,\"Unread\":0,\"Shared\":[]},"
                "{\"Bytes\":" +
                std::to_string(16 * kMiB) +
                ",\"Read\":2,\"Unread\":1,\"Shared\":[\"SharedSvc\"]},"
                "{\"Bytes\":null,\"Read\":0,\"Unread\":1,\"Shared\":[]},"
                "{\"Bytes\":0,\"Read\":0,\"Unread\":0,\"Shared\":[]}]");
  // 11, 12 and 20 once each, 30 once as unread.
  EXPECT_EQ(json::serialize(list["MemoryTotal"]),
            "{\"Bytes\":" + std::to_string(36 * kMiB) + ",\"Read\":3,\"Unread\":1}");
}

TEST_F(CostApiTest, TheActivityListTellsThePagesPassesNewestFirstBehindTheToken) {
  startServer();
  costtest::scriptMachine({{11, "agent.exe", 10 * kMiB}}, {{"SvcA", 0}});
  setProfiles(
      {costtest::profile("a<&>", {costtest::program("agent.exe")}, {costtest::service("SvcA")}),
       costtest::profile("b", {})});
  uint64_t before = recentPasses(activity).recorded;
  api("/allStopAndStart?cmd=stop");
  api("/selectStart?siteNames=%5B%22b%22%5D");
  json::object activity = reply("/getActivity");
  EXPECT_EQ(activity["Recorded"].as_int64(), static_cast<int64_t>(before + 2));
  json::array& passes = activity["Passes"].as_array();
  ASSERT_GE(passes.size(), 2u);
  json::object& start = passes[0].as_object();
  EXPECT_EQ(start["Kind"], "start");
  EXPECT_EQ(start["Trigger"], "page");
  EXPECT_EQ(json::serialize(start["Sites"]), R"(["b"])");
  EXPECT_TRUE(start["Freed"].is_null());
  json::object& stop = passes[1].as_object();
  EXPECT_EQ(stop["Kind"], "stop");
  EXPECT_EQ(stop["Trigger"], "page");
  // The site name is kept literally as "a<&>" in the JSON; nothing escapes it for HTML.
  EXPECT_EQ(json::serialize(stop["Sites"]), R"(["a<&>","b"])");
  EXPECT_EQ(stop["SiteCount"].as_int64(), 2);
  EXPECT_EQ(stop["Programs"].as_int64(), 1);
  EXPECT_EQ(stop["Services"].as_int64(), 0);
  // Only agent.exe (pid 11, 10 MiB) is stopped. SvcA's pid is 0, so it stops no service and frees
  // nothing.
  EXPECT_EQ(stop["Freed"].as_int64(), static_cast<int64_t>(10 * kMiB));
  EXPECT_EQ(stop["FreedUnread"].as_int64(), 0);
  EXPECT_GT(stop["Time"].as_int64(), 0);

  // Without the page's token nothing is told.
  httpReply refused = sendRaw(port_, rawRequest("GET", "/getActivity", {{"Host", host()}}));
  EXPECT_EQ(refused.result_int(), 403);
  EXPECT_EQ(refused.body().find("Passes"), std::string::npos);
}

// workingSetReads counts reads of the scripted machine's working sets. Only /getTargetList in this
// test adds one.
TEST_F(CostApiTest, NoWorkingSetIsReadUnlessTheListIsAskedForOrAPassRuns) {
  startServer();
  costtest::scriptMachine({{11, "agent.exe", 10 * kMiB}}, {});
  setProfiles({costtest::profile("a", {costtest::program("agent.exe")})});
  // The page, the settings, the version and the activity list read none.
  for (const char* target : {"/", "/getConfig", "/getVersion", "/getActivity"}) api(target);
  EXPECT_EQ(costtest::workingSetReads(), 0);
  api("/getTargetList");
  EXPECT_EQ(costtest::workingSetReads(), 1);
}

}  // namespace
}  // namespace varnok
