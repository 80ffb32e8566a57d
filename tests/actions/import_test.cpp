/*
 * Tests saving and reviewing an imported profile file against a store that starts with only the
 * bank profile. The save test runs a table of cases, each with fresh owners whose consent box
 * records what it was shown, may change the store while open, and gives the case's answer. It then
 * checks the refusal, the number of boxes, the programs asked about, the counts and how many
 * profiles the store ends with. The review test checks what a review reports for each profile,
 * that bad or unreadable input is refused, and that the store is never changed.
 */
#include "actions/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/fake/fake_files.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"
#include "tests/actions/actions_fixture.h"
#include "tests/control/cost_fixture.h"

namespace varnok {
namespace {

using namespace costtest;

// The store of every case starts with this profile, so an import named "bank" meets a name already
// held.
const oneTarget kBank = profile("bank", {program("bank.exe")});

class ImportActionsTest : public testing::ActionsTest {};

TEST_F(ImportActionsTest, AnImportIsSavedOnlyWhenAllowedAndStillWhatTheUserWasAskedAbout) {
  const oneTarget shop = profile("shop", {program("shop.exe")});
  const oneTarget bankMore = profile("bank", {program("sign.exe")});
  struct testCase {
    const char* what;
    std::vector<oneTarget> imported;
    std::vector<importChoice> choices;
    consentAnswer answer;
    // What the store goes through while the box is open (none: nothing).
    std::function<void(profileStore&)> meanwhile;
    // The refusal expected from saveImport.
    shareRefusal refusal;
    // How many consent boxes the case expects to be shown.
    size_t asked;
    // The first of the four counts is the added one, read below to size the store; the merge case
    // fills the third and the skip case the fourth.
    importCounts counts;
    std::vector<std::string> programsAsked;
  };
  // Swaps the store for bank plus a shop listing other.exe while the box is open, so the store no
  // longer matches what the user was asked about and the save is refused as changed.
  const auto addSign = [](profileStore& s) {
    s.setProfiles(std::vector<oneTarget>{profile("bank", {program("bank.exe")}),
                                         profile("shop", {program("other.exe")})});
  };
  // The merge case asks only about sign.exe, since bank.exe is already stored; adding a second
  // "bank" is refused before any box; no choices for one profile is refused as not fitting.
  const std::vector<testCase> cases = {
      {"add allowed",
       {shop},
       {importChoice::add},
       consentAnswer::allowed,
       {},
       shareRefusal::none,
       1,
       {1, 0, 0, 0},
       {"shop.exe"}},
      {"add declined",
       {shop},
       {importChoice::add},
       consentAnswer::declined,
       {},
       shareRefusal::none,
       1,
       {},
       {"shop.exe"}},
      {"merge asks only what is new",
       {bankMore},
       {importChoice::keepMine},
       consentAnswer::allowed,
       {},
       shareRefusal::none,
       1,
       {0, 0, 1, 0},
       {"sign.exe"}},
      {"skip adds nothing: nobody asked",
       {shop},
       {importChoice::skip},
       consentAnswer::declined,
       {},
       shareRefusal::none,
       0,
       {0, 0, 0, 1},
       {}},
      {"add of a name held",
       {bankMore},
       {importChoice::add},
       consentAnswer::allowed,
       {},
       shareRefusal::changed,
       0,
       {},
       {}},
      {"choices do not fit",
       {shop},
       {},
       consentAnswer::allowed,
       {},
       shareRefusal::choices,
       0,
       {},
       {}},
      {"store changed while asked",
       {shop},
       {importChoice::add},
       consentAnswer::allowed,
       addSign,
       shareRefusal::changed,
       1,
       {},
       {"shop.exe"}},
  };
  for (const testCase& c : cases) {
    // Fresh owners for each case, so neither the store nor a box carries over from the case
    // before.
    programParts parts;
    parts.profiles.setProfiles(std::vector<oneTarget>{kBank});
    std::vector<std::vector<consentItem>> asked;
    // Records the items, then lets the case's action change the same store before answering, as a
    // user's delay would.
    parts.askConsent = [&](const std::vector<consentItem>& items) {
      asked.push_back(items);
      if (c.meanwhile) c.meanwhile(parts.profiles);
      return c.answer;
    };
    importSaveOutcome out = saveImport(parts, c.imported, c.choices);
    EXPECT_EQ(out.refusal, c.refusal) << c.what;
    // Stops the case here when the count is wrong, so asked[0] is only read when a box was shown.
    ASSERT_EQ(asked.size(), c.asked) << c.what;
    if (c.asked) {
      EXPECT_EQ(out.answer, c.answer) << c.what;
      std::vector<std::string> programs;
      // Gathers the program names of every item in the first box, in order.
      for (const consentItem& item : asked[0])
        for (const Win32_Process& p : item.programs) programs.push_back(p.Name);
      EXPECT_EQ(programs, c.programsAsked) << c.what;
    }
    // Counts are compared only when the import went through or nobody was asked: "add declined"
    // and "store changed while asked" both showed a box and saved nothing, so their counts are not
    // checked.
    const bool saved = c.refusal == shareRefusal::none && c.answer == consentAnswer::allowed;
    if (saved || !c.asked) {
      EXPECT_EQ(out.saved.counts, c.counts) << c.what;
    }
    OptList<oneTarget> now = parts.profiles.peek().targets;
    ASSERT_TRUE(now) << c.what;
    // The meanwhile action sets its own store, so the size check is skipped for it; otherwise only
    // "add allowed" ends with two profiles, as a merge adds none.
    if (!c.meanwhile) {
      EXPECT_EQ(now->size(), saved && c.counts.added ? 2u : 1u) << c.what;
    }
  }
}

// The review compares each profile of the file with the stored ones and with this PC, and
// changes nothing; a file that does not read, or a profile file that cannot be read, is refused
// before anything is compared.
TEST_F(ImportActionsTest, AReviewSaysWhatThisPCHasOfEachProfileAndChangesNothing) {
  // GoneSvc is not among the fake machine's services, so the review reports it as not live.
  const oneTarget shop = profile("shop", {program("shop.exe")}, {service("GoneSvc")});
  const std::string file = encodeJson(targetData{std::vector<oneTarget>{kBank, shop}});
  {
    // Only bank.exe is made to exist on the fake machine, so bank's one program is found and
    // shop's is missing.
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().existingFiles.push_back("C:\\Plug\\bank.exe");
  }
  struct testCase {
    const char* what;
    std::string bytes;
    bool profileFileHeld;
    shareRefusal refusal;
  };
  const std::vector<testCase> cases = {
      {"a file of two profiles", file, false, shareRefusal::none},
      {"not a shared file", "{\"Targets\":", false, shareRefusal::unreadable},
      {"no profile in it", R"({"Targets":[]})", false, shareRefusal::empty},
      {"the profile file held by another program", file, true, shareRefusal::notRead},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.what);
    programParts parts;
    // Writes an empty list over the real file but sets a read fault on it first, so the store's
    // load fails and the review refuses with notRead.
    if (c.profileFileHeld) {
      std::filesystem::remove(kTargetFileName);
      {
        recursiveLock held(port::fakeFiles().mu);
        port::fakeFiles().faults[kTargetFileName].failReads = -1;
      }
      {
        std::FILE* f = std::fopen(kTargetFileName, "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"Targets":[]})", f);
        std::fclose(f);
      }
      parts.profiles.load();
    } else {
      parts.profiles.setProfiles(std::vector<oneTarget>{kBank});
    }
    const OptList<oneTarget> before = parts.profiles.peek().targets;
    importReview r = reviewImport(parts, c.bytes);
    {
      recursiveLock held(port::fakeFiles().mu);
      port::fakeFiles().faults.clear();
    }
    EXPECT_EQ(r.refusal, c.refusal);
    // Compared even for refused reviews: a review never changes the store.
    EXPECT_EQ(parts.profiles.peek().targets, before);
    if (c.refusal != shareRefusal::none) {
      EXPECT_TRUE(r.profiles.empty());
      continue;
    }
    ASSERT_EQ(r.profiles.size(), 2u);
    EXPECT_EQ(r.profiles[0].target, kBank);
    EXPECT_TRUE(r.profiles[0].exists);
    EXPECT_EQ(r.profiles[0].missing, std::vector<bool>{false});
    EXPECT_EQ(r.profiles[0].processGuard, std::vector<guardReason>{guardReason::none});
    EXPECT_EQ(r.profiles[1].target, shop);
    EXPECT_FALSE(r.profiles[1].exists);
    EXPECT_EQ(r.profiles[1].missing, std::vector<bool>{true});
    ASSERT_EQ(r.profiles[1].service.size(), 1u);
    EXPECT_EQ(r.profiles[1].service[0].name, "GoneSvc");
    EXPECT_FALSE(r.profiles[1].service[0].live);
    EXPECT_TRUE(r.profiles[1].nsService.empty());
  }
}

}  // namespace
}  // namespace varnok
