/*
 * Tests the passes that stop or start the plug-in services of all or of selected profiles. The
 * fixture stores profiles A and B with one service each and C with none, and machine() scripts the
 * fake machine so both services run or neither does. Each case checks the counts a pass returns
 * and that exactly one activity entry is recorded, with the pass's kind, trigger, sites and number
 * of services. Further tests cover selections that name no stored profile and the start-up stop
 * pass run inside a turn it is handed.
 */
#include "actions/passes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/activity.h"
#include "store/config.h"
#include "tests/actions/actions_fixture.h"
#include "tests/control/cost_fixture.h"

namespace varnok {
namespace {

using namespace costtest;

// One set of owners over a small machine: sites A and B each have a plug-in service, C has
// none; each service runs (for stops) or is stopped (for starts).
class PassActionsTest : public testing::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    parts_.profiles.setProfiles(std::vector<oneTarget>{
        profile("A", {}, {service("PlugA")}),
        profile("B", {}, {service("PlugB")}),
        profile("C", {}),
    });
  }

  // Running puts PlugA under process 200 and PlugB under 300; stopped leaves no processes and both
  // services at process id 0.
  void machine(bool running) {
    scriptMachine(running ? std::vector<liveProcess>{{200, "a.exe"}, {300, "b.exe"}}
                          : std::vector<liveProcess>{},
                  {{"PlugA", running ? 200u : 0u}, {"PlugB", running ? 300u : 0u}});
  }

  activityView activity() { return recentPasses(parts_.activity); }

  programParts parts_;

 private:
};

TEST_F(PassActionsTest, EachPassActsOnItsProfilesAndIsListedWithItsTrigger) {
  using action = passCounts (*)(programParts&, const std::vector<std::string>&, passTrigger);
  // The wrappers give all four actions one signature so one table holds them; the "all" passes
  // ignore the names.
  const action stopAllOf = [](programParts& p, const std::vector<std::string>&, passTrigger by) {
    return stopAll(p, by);
  };
  const action startAllOf = [](programParts& p, const std::vector<std::string>&, passTrigger by) {
    return startAll(p, by);
  };
  const action stopSelectedOf = [](programParts& p, const std::vector<std::string>& names,
                                   passTrigger by) { return stopSelected(p, names, by); };
  const action startSelectedOf = [](programParts& p, const std::vector<std::string>& names,
                                    passTrigger by) { return startSelected(p, names, by); };
  struct testCase {
    const char* what;
    action act;
    bool running;  // what the machine runs before the pass
    std::vector<std::string> names;
    passTrigger by;
    passKind kind;
    int services;
    std::vector<std::string> sites;  // as the activity list names them
  };
  // Selected names are acted on in store order, so "B", "A" lists A then B; a stop-all over a
  // stopped machine still lists all three sites but counts no service.
  const std::vector<testCase> cases = {
      {"stop all", stopAllOf, true, {}, passTrigger::tray, passKind::stop, 2, {"A", "B", "C"}},
      {"start all", startAllOf, false, {}, passTrigger::page, passKind::start, 2, {"A", "B", "C"}},
      {"stop one", stopSelectedOf, true, {"B"}, passTrigger::page, passKind::stop, 1, {"B"}},
      {"start one", startSelectedOf, false, {"A"}, passTrigger::page, passKind::start, 1, {"A"}},
      // A name given twice acts once; a name the store does not hold is passed over.
      {"stop twice and unknown",
       stopSelectedOf,
       true,
       {"B", "Z", "B"},
       passTrigger::page,
       passKind::stop,
       1,
       {"B"}},
      {"start in store order",
       startSelectedOf,
       false,
       {"B", "A"},
       passTrigger::page,
       passKind::start,
       2,
       {"A", "B"}},
      {"stop all, nothing runs",
       stopAllOf,
       false,
       {},
       passTrigger::tray,
       passKind::stop,
       0,
       {"A", "B", "C"}},
  };
  // The owners are shared by all cases, so each case reads the entry count first and expects
  // exactly one more after its pass.
  for (const testCase& c : cases) {
    machine(c.running);
    const uint64_t before = activity().recorded;
    // Only the middle count is expected to be non-zero, equal to the services acted on.
    EXPECT_EQ(c.act(parts_, c.names, c.by), (passCounts{0, c.services, 0})) << c.what;
    activityView view = activity();
    ASSERT_EQ(view.recorded, before + 1) << c.what;
    // The front entry is taken as the pass just made.
    EXPECT_EQ(view.passes.front().kind, c.kind) << c.what;
    EXPECT_EQ(view.passes.front().trigger, c.by) << c.what;
    EXPECT_EQ(view.passes.front().sites, c.sites) << c.what;
    EXPECT_EQ(view.passes.front().services, c.services) << c.what;
  }
}

TEST_F(PassActionsTest, ASelectionThatNamesNoProfileStopsNothing) {
  machine(true);
  // An empty selection and one naming only an unknown profile both act on nothing, for stops and
  // starts alike.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{}, std::vector<std::string>{"Z"}}) {
    EXPECT_EQ(stopSelected(parts_, names, passTrigger::page), (passCounts{0, 0, 0}));
    EXPECT_EQ(startSelected(parts_, names, passTrigger::page), (passCounts{0, 0, 0}));
  }
}

TEST_F(PassActionsTest, TheStartUpStopPassRunsInTheTurnItIsGiven) {
  machine(true);
  // The turn given by serialised is handed to stopAll, which runs its pass in that turn; both
  // running services are stopped.
  passCounts counts = parts_.passes.serialised(
      [&](passTurn& turn) { return stopAll(parts_, turn, passTrigger::startup); });
  EXPECT_EQ(counts, (passCounts{0, 2, 0}));
  EXPECT_EQ(activity().passes.front().trigger, passTrigger::startup);
  EXPECT_EQ(activity().passes.front().kind, passKind::stop);
}

}  // namespace
}  // namespace varnok
