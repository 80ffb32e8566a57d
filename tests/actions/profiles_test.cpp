/*
 * Tests adding, replacing and deleting a single profile. Before each case fresh() builds new
 * owners holding bank and gov, with a consent box that records every list of items and gives the
 * case's answer; stored() then looks a profile up by name. The cases check the refusal, how many
 * boxes were shown and what they asked about, whether the store holds the result and the save
 * state. The last test makes the profile file unreadable and checks that adds and replaces are
 * refused without asking and that the user gets notices.
 */
#include "actions/profiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "port/fake/fake_files.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/site_name.h"
#include "tests/actions/actions_fixture.h"
#include "tests/control/cost_fixture.h"

namespace varnok {
namespace {

using namespace costtest;

// bank lists one program and gov one service; renaming bank to gov meets this stored gov.
const oneTarget kBank = profile("bank", {program("bank.exe")});
const oneTarget kGov = profile("gov", {}, {service("GovSvc")});

// One set of owners whose consent box answers as the test says and keeps what it was asked.
class ProfileActionsTest : public testing::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    fresh();
  }

  // New owners holding bank and gov, and a box that answers answer.
  void fresh(consentAnswer answer = consentAnswer::allowed) {
    // Whole new owners, so no store or box state passes between cases; asked_ is cleared because
    // the box pushes into the fixture's list.
    parts_ = std::make_unique<programParts>();
    parts_->profiles.setProfiles(std::vector<oneTarget>{kBank, kGov});
    asked_.clear();
    // The answer is captured by value, so the box keeps it after fresh returns.
    parts_->askConsent = [this, answer](const std::vector<consentItem>& items) {
      asked_.push_back(items);
      return answer;
    };
  }

  // Gives nothing when the store holds no list, as after a failed load, or no profile of that
  // name; otherwise the first profile whose name matches.
  std::optional<oneTarget> stored(const std::string& name) {
    OptList<oneTarget> targets = parts_->profiles.peek().targets;
    if (targets)
      for (const oneTarget& t : *targets)
        if (t.SiteName == name) return t;
    return std::nullopt;
  }

  std::unique_ptr<programParts> parts_;
  std::vector<std::vector<consentItem>> asked_;

 private:
};

TEST_F(ProfileActionsTest, AnAddIsAskedAboutWhatItAddsAndStoredOnlyWhenAllowed) {
  struct testCase {
    const char* what;
    std::string text;
    consentAnswer answer;  // the box's
    replaceRefusal refusal;
    size_t asked;  // boxes shown
    bool added;
  };
  const std::string shop = encodeJson(profile("shop", {program("shop.exe")}));
  // A busy box and one that timed out add nothing, as a decline does; text that is not a profile,
  // a blank name or a name that is not UTF-8 is refused before any box.
  const std::vector<testCase> cases = {
      {"allowed", shop, consentAnswer::allowed, replaceRefusal::none, 1, true},
      {"declined", shop, consentAnswer::declined, replaceRefusal::none, 1, false},
      {"box busy", shop, consentAnswer::busy, replaceRefusal::none, 1, false},
      {"no answer", shop, consentAnswer::timedOut, replaceRefusal::none, 1, false},
      // Adds no program or service: nobody is asked.
      {"empty profile", encodeJson(profile("shop", {})), consentAnswer::declined,
       replaceRefusal::none, 0, true},
      {"not a profile", "{\"SiteName\":", consentAnswer::allowed, replaceRefusal::invalid, 0,
       false},
      {"blank name", encodeJson(profile("  ", {program("x.exe")})), consentAnswer::allowed,
       replaceRefusal::invalid, 0, false},
      // Written raw: the codec would write the byte as U+FFFD.
      {"name not UTF-8", "{\"SiteName\":\"\xff\"}", consentAnswer::allowed, replaceRefusal::invalid,
       0, false},
  };
  for (const testCase& c : cases) {
    fresh(c.answer);
    profileOutcome out = addProfile(*parts_, c.text);
    EXPECT_EQ(out.refusal, c.refusal) << c.what;
    ASSERT_EQ(asked_.size(), c.asked) << c.what;
    EXPECT_EQ(stored("shop").has_value(), c.added) << c.what;
    EXPECT_EQ(out.saved.has_value(), c.added) << c.what;
    // When a box is shown it holds one item, for shop, with its one program.
    if (c.asked) {
      EXPECT_EQ(out.answer, c.answer) << c.what;
      ASSERT_EQ(asked_[0].size(), 1u) << c.what;
      EXPECT_EQ(asked_[0][0].siteName, "shop") << c.what;
      ASSERT_EQ(asked_[0][0].programs.size(), 1u) << c.what;
      EXPECT_EQ(asked_[0][0].programs[0].Name, "shop.exe") << c.what;
    }
    if (c.added) {
      EXPECT_EQ(out.saved->state, saveState::saved) << c.what;
    }
  }
}

TEST_F(ProfileActionsTest, AReplaceIsCheckedBeforeAskingAndAsksOnlyAboutWhatIsNew) {
  const oneTarget bankMore = profile("bank", {program("bank.exe"), program("sign.exe")});
  const oneTarget bankLess = profile("bank", {});
  struct testCase {
    const char* what;
    std::string name;
    oneTarget target;
    std::optional<oneTarget> before;
    consentAnswer answer;
    replaceRefusal refusal;
    size_t asked;
    bool replaced;
  };
  // A replace that only removes programs is saved without a box even though the box would decline;
  // an earlier version that differs from the stored one is refused as changed before asking.
  const std::vector<testCase> cases = {
      {"adds a program", "bank", bankMore, kBank, consentAnswer::allowed, replaceRefusal::none, 1,
       true},
      {"adds, declined", "bank", bankMore, std::nullopt, consentAnswer::declined,
       replaceRefusal::none, 1, false},
      {"only takes away", "bank", bankLess, kBank, consentAnswer::declined, replaceRefusal::none, 0,
       true},
      {"no such profile", "shop", bankMore, std::nullopt, consentAnswer::allowed,
       replaceRefusal::unknown, 0, false},
      {"changed since loaded", "bank", bankMore, bankLess, consentAnswer::allowed,
       replaceRefusal::changed, 0, false},
      {"renamed onto another", "bank", profile("gov", {}), std::nullopt, consentAnswer::allowed,
       replaceRefusal::exists, 0, false},
      {"blank new name", "bank", profile(" ", {}), std::nullopt, consentAnswer::allowed,
       replaceRefusal::unnamed, 0, false},
  };
  for (const testCase& c : cases) {
    fresh(c.answer);
    profileOutcome out = replaceProfile(*parts_, c.name, c.target, c.before);
    EXPECT_EQ(out.refusal, c.refusal) << c.what;
    ASSERT_EQ(asked_.size(), c.asked) << c.what;
    EXPECT_EQ(out.saved.has_value(), c.replaced) << c.what;
    // The stored bank equals the new profile only after a replace: declined and refused cases
    // leave kBank, and the rename keeps its new name gov.
    EXPECT_EQ(stored("bank") == std::optional<oneTarget>(c.target), c.replaced) << c.what;
    if (c.asked) {
      EXPECT_EQ(out.answer, c.answer) << c.what;
      ASSERT_EQ(asked_[0].size(), 1u) << c.what;
      ASSERT_EQ(asked_[0][0].programs.size(), 1u) << c.what;
      // Only sign.exe is new; bank.exe is already stored and not asked about.
      EXPECT_EQ(asked_[0][0].programs[0].Name, "sign.exe") << c.what;
    }
  }
}

TEST_F(ProfileActionsTest, ADeleteTellsWhetherTheProfileWasThere) {
  // bank is stored and shop is not: both deletes save and report whether the name was there, and
  // gov is kept.
  for (const char* name : {"bank", "shop"}) {
    fresh();
    const bool held = stored(name).has_value();
    profileOutcome out = deleteProfile(*parts_, name);
    EXPECT_EQ(out.found, held) << name;
    ASSERT_TRUE(out.saved) << name;
    EXPECT_EQ(out.saved->state, saveState::saved) << name;
    EXPECT_FALSE(stored(name)) << name;
    EXPECT_TRUE(stored("gov")) << name;
    EXPECT_TRUE(asked_.empty()) << name;
  }
}

// While the profile file cannot be read nothing changes and nobody is asked; the user is told.
TEST_F(ProfileActionsTest, NoChangeIsAskedAboutWhileTheProfileFileCannotBeRead) {
  // The file on disk holds bank, but the read fault makes the load fail, so the store holds no
  // list.
  FILE* f = std::fopen(kTargetFileName, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(R"({"Targets":[{"SiteName":"bank"}]})", f);
  std::fclose(f);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kTargetFileName].failReads = -1;
  }
  // Notices are turned on so each refusal can be seen in the fake machine's notices.
  varnokConfig notices = defaultConfig();
  notices.UseWinNoti = true;
  appConfig.store(notices);
  parts_ = std::make_unique<programParts>();
  parts_->profiles.load();
  parts_->askConsent = [this](const std::vector<consentItem>& items) {
    asked_.push_back(items);
    return consentAnswer::allowed;
  };
  profileOutcome added = addProfile(*parts_, encodeJson(profile("shop", {program("s.exe")})));
  EXPECT_EQ(added.refusal, replaceRefusal::notRead);
  // The add still returns a save outcome, in the refused state, while the replace returns none.
  ASSERT_TRUE(added.saved);
  EXPECT_EQ(added.saved->state, saveState::refused);
  profileOutcome replaced =
      replaceProfile(*parts_, "bank", profile("bank", {program("b.exe")}), std::nullopt);
  EXPECT_EQ(replaced.refusal, replaceRefusal::notRead);
  EXPECT_FALSE(replaced.saved);
  EXPECT_TRUE(asked_.empty());
  // The refused changes leave the store without a list, as the failed load left it.
  EXPECT_FALSE(parts_->profiles.peek().targets);
  recursiveLock held(port::fakeOs().mu);
  // Two notices are expected after the two refused actions.
  EXPECT_EQ(port::fakeOs().notices.size(), 2u);
}

}  // namespace
}  // namespace varnok
