/*
 * Checks how profiles shared between users are brought into the store: mergeImported applies one
 * choice per imported profile to the store's list, readSharedFile accepts or refuses a file's
 * text, and parseImportChoice reads a choice's word. Each merge case copies a store list, calls
 * mergeImported on it, and compares the list, the refusal and the four counts; a refused merge
 * must leave the list exactly as it was. The helpers write each entry's owner into its command
 * line or description, so entries of one name from the two sides still compare unequal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/json_codec.h"
#include "store/profile_share.h"

namespace varnok {
namespace {

// A profile with present lists; each program carries a command line that tells whose it is.
oneTarget profile(std::string name, std::vector<std::string> programs,
                  std::vector<std::string> services = {}, std::vector<std::string> nsServices = {},
                  std::string owner = "mine") {
  // All three lists are made present even when no entries are given, so expected values tell a
  // present empty list from an absent one.
  oneTarget t;
  t.SiteName = std::move(name);
  t.Process.emplace();
  t.Service.emplace();
  t.NsService.emplace();
  for (const std::string& p : programs) {
    Win32_Process r;
    r.Name = p;
    // The owner in the path, e.g. C:\mine\a.exe against C:\theirs\a.exe, shows whose entry
    // survived a merge.
    r.CommandLine = "C:\\" + owner + "\\" + p;
    t.Process->push_back(r);
  }
  for (const std::string& s : services) {
    Win32_Service r;
    r.Name = s;
    // Entries of Service accept stop; those of NsService keep the default.
    r.AcceptStop = true;
    r.Description = owner;
    t.Service->push_back(r);
  }
  for (const std::string& s : nsServices) {
    Win32_Service r;
    r.Name = s;
    r.Description = owner;
    t.NsService->push_back(r);
  }
  return t;
}

// The same profile as profile builds, with "theirs" as its owner.
oneTarget theirs(std::string name, std::vector<std::string> programs,
                 std::vector<std::string> services = {}, std::vector<std::string> ns = {}) {
  return profile(std::move(name), std::move(programs), std::move(services), std::move(ns),
                 "theirs");
}

using C = importChoice;

// One merge scenario; refusal defaults to none, and counts are not compared on a refusal.
struct mergeCase {
  const char* what;
  OptList<oneTarget> store;
  std::vector<oneTarget> imported;
  std::vector<importChoice> choices;
  OptList<oneTarget> expected;  // the store afterwards (as before on a refusal)
  // As the cases show, the four counts are added, replaced, kept and skipped profiles, in that
  // order.
  importCounts counts;
  shareRefusal refusal = shareRefusal::none;
};

TEST(ProfileShare, MergeRules) {
  const oneTarget bank = profile("bank", {"a.exe"}, {"SvcA"}, {"NsA"});
  const oneTarget card = profile("card", {"c.exe"});
  // Notable cases: replace drops every later profile of the same name; keep mine checks a service
  // name against both of my service lists; with several choices zoo is appended at the end while
  // card is replaced in place; and the first refused case shows the merge is all or nothing, since
  // the valid add of shop before the bad add never reaches the store.
  const std::vector<mergeCase> cases = {
      {"a new name is appended after the store's profiles",
       std::vector{bank},
       {theirs("shop", {"s.exe"})},
       {C::add},
       std::vector{bank, theirs("shop", {"s.exe"})},
       {1, 0, 0, 0}},
      {"an add into an absent store list makes it present",
       std::nullopt,
       {theirs("shop", {"s.exe"})},
       {C::add},
       std::vector{theirs("shop", {"s.exe"})},
       {1, 0, 0, 0}},
      {"replace puts theirs at my profile's place",
       std::vector{bank, card},
       {theirs("bank", {"x.exe"})},
       {C::replace},
       std::vector{theirs("bank", {"x.exe"}), card},
       {0, 1, 0, 0}},
      {"replace leaves the name once when the store had it twice",
       std::vector{bank, card, profile("bank", {"b2.exe"})},
       {theirs("bank", {"x.exe"})},
       {C::replace},
       std::vector{theirs("bank", {"x.exe"}), card},
       {0, 1, 0, 0}},
      {"keep mine adds only the entries mine lacks, mine win on a name",
       std::vector{bank},
       {theirs("bank", {"a.exe", "n.exe"}, {"SvcA", "SvcB"}, {"NsA", "NsB"})},
       {C::keepMine},
       [] {
         // The expected keep-mine result: my entries unchanged, then the entries my lists lack
         // (n.exe, SvcB, NsB) appended in their order, while a.exe, SvcA and NsA stay mine.
         oneTarget m = profile("bank", {"a.exe"}, {"SvcA"}, {"NsA"});
         oneTarget t = theirs("bank", {"a.exe", "n.exe"}, {"SvcA", "SvcB"}, {"NsA", "NsB"});
         m.Process->push_back((*t.Process)[1]);
         m.Service->push_back((*t.Service)[1]);
         m.NsService->push_back((*t.NsService)[1]);
         return std::vector{m};
       }(),
       {0, 0, 1, 0}},
      {"keep mine: a service known to me in either list is not added to the other",
       std::vector{profile("bank", {}, {"Both"}, {})},
       {theirs("bank", {}, {}, {"Both"})},
       {C::keepMine},
       std::vector{profile("bank", {}, {"Both"}, {})},
       {0, 0, 1, 0}},
      {"keep mine with nothing new leaves my profile exactly, absent lists included",
       std::vector{oneTarget{"bank", std::nullopt, std::nullopt, std::nullopt}},
       {theirs("bank", {})},
       {C::keepMine},
       std::vector{oneTarget{"bank", std::nullopt, std::nullopt, std::nullopt}},
       {0, 0, 1, 0}},
      {"skip leaves the store alone for a new and for an existing name",
       std::vector{bank},
       {theirs("bank", {"x.exe"}), theirs("shop", {"s.exe"})},
       {C::skip, C::skip},
       std::vector{bank},
       {0, 0, 0, 2}},
      {"several choices apply in file order",
       std::vector{bank, card},
       {theirs("zoo", {"z.exe"}), theirs("card", {"x.exe"}), theirs("bank", {"y.exe"})},
       {C::add, C::replace, C::skip},
       std::vector{bank, theirs("card", {"x.exe"}), theirs("zoo", {"z.exe"})},
       {1, 1, 0, 1}},
      {"add for a name the store has is refused (the store changed since the review)",
       std::vector{bank},
       {theirs("shop", {"s.exe"}), theirs("bank", {"x.exe"})},
       {C::add, C::add},
       std::vector{bank},
       {},
       shareRefusal::changed},
      {"replace for a name the store lacks is refused",
       std::vector{bank},
       {theirs("shop", {"s.exe"})},
       {C::replace},
       std::vector{bank},
       {},
       shareRefusal::changed},
      {"keep mine for a name the store lacks is refused",
       std::nullopt,
       {theirs("shop", {"s.exe"})},
       {C::keepMine},
       std::nullopt,
       {},
       shareRefusal::changed},
      {"one choice too few is refused",
       std::vector{bank},
       {theirs("shop", {"s.exe"}), theirs("zoo", {"z.exe"})},
       {C::add},
       std::vector{bank},
       {},
       shareRefusal::choices},
      {"two imported profiles of one name are refused",
       std::vector{bank},
       {theirs("shop", {"s.exe"}), theirs("shop", {"t.exe"})},
       {C::add, C::add},
       std::vector{bank},
       {},
       shareRefusal::duplicate},
  };
  // store is a copy, since mergeImported changes the list it is given.
  for (const mergeCase& c : cases) {
    OptList<oneTarget> store = c.store;
    importOutcome out = mergeImported(store, c.imported, c.choices);
    EXPECT_EQ(out.refusal, c.refusal) << c.what;
    EXPECT_EQ(store, c.expected) << c.what;
    // Counts are compared only for accepted merges.
    if (c.refusal == shareRefusal::none) {
      EXPECT_EQ(out.counts, c.counts) << c.what;
    }
  }
}

TEST(ProfileShare, ReadingASharedFile) {
  // One profile in the file's form, with an empty Service list and a null NsService; decoding it
  // gives the expected value, so the cases compare against what the codec yields, defaults
  // included.
  const std::string one =
      R"({"SiteName":"bank","Process":[{"ProcessId":0,"Name":"a.exe","CommandLine":"C:\\a.exe","Status":"","Description":""}],"Service":[],"NsService":null})";
  oneTarget bank;
  ASSERT_EQ(decodeJson(one, bank), std::nullopt);
  // A second profile that differs only in name, for files of two distinct profiles.
  oneTarget shop = bank;
  shop.SiteName = "shop";
  struct readCase {
    const char* what;
    std::string text;
    std::vector<oneTarget> expected;
    shareRefusal refusal;
  };
  // A refused read yields no profiles at all, even when good ones precede the bad one. One leading
  // UTF-8 byte-order mark is accepted but two are unreadable; bytes that are not UTF-8 anywhere,
  // even after a mark or only in a command line, refuse for encoding; a wrongly typed value
  // refuses the whole file; an empty list, an object of neither form and null are empty; a name of
  // blanks, an escaped ideographic space included, is unnamed. The UTF-16 text is built with an
  // explicit length because it holds NUL bytes.
  const std::vector<readCase> cases = {
      {"the profile file's own form",
       "{\"Targets\":[" + one + "," + encodeJson(shop) + "]}",
       {bank, shop},
       shareRefusal::none},
      {"keys in any letter case",
       R"({"targets":[{"sitename":"shop"}]})",
       {oneTarget{"shop", std::nullopt, std::nullopt, std::nullopt}},
       shareRefusal::none},
      {"a file of one profile", one, {bank}, shareRefusal::none},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + one, {bank}, shareRefusal::none},
      {"a Korean name, with a byte-order mark",
       "\xEF\xBB\xBF{\"Targets\":[{\"SiteName\":\"\xEA\xB5\xAD\xEB\xAF\xBC\"}]}",
       {oneTarget{"\xEA\xB5\xAD\xEB\xAF\xBC", std::nullopt, std::nullopt, std::nullopt}},
       shareRefusal::none},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + one, {}, shareRefusal::unreadable},
      // Notepad's "ANSI" on Korean Windows: the name 국민 in CP949.
      {"a name in CP949",
       "{\"Targets\":[{\"SiteName\":\"\xB1\xB9\xB9\xCE\"}]}",
       {},
       shareRefusal::encoding},
      {"CP949 in a command line only",
       "{\"Targets\":[{\"SiteName\":\"bank\",\"Process\":[{\"Name\":\"a.exe\","
       "\"CommandLine\":\"C:\\\\\xC7\xD1\\\\a.exe\"}]}]}",
       {},
       shareRefusal::encoding},
      {"UTF-16 with its byte-order mark",
       std::string("\xFF\xFE{\0}\0", 6),
       {},
       shareRefusal::encoding},
      {"a byte-order mark and then CP949",
       "\xEF\xBB\xBF{\"SiteName\":\"\xB1\xB9\"}",
       {},
       shareRefusal::encoding},
      {"cut short", one.substr(0, one.size() - 5), {}, shareRefusal::unreadable},
      {"a wrongly typed value anywhere",
       R"({"Targets":[{"SiteName":"bank","Service":[{"Name":"S","AcceptStop":"yes"}]}]})",
       {},
       shareRefusal::unreadable},
      {"a wrongly typed value in a file of one profile",
       R"({"SiteName":"bank","Process":{}})",
       {},
       shareRefusal::unreadable},
      {"an array at the top", "[" + one + "]", {}, shareRefusal::unreadable},
      {"no profile in the list", R"({"Targets":[]})", {}, shareRefusal::empty},
      {"an object of neither form", R"({"Other":1})", {}, shareRefusal::empty},
      {"null", "null", {}, shareRefusal::empty},
      {"a profile without a name",
       R"({"Targets":[{"SiteName":"","Process":[]}]})",
       {},
       shareRefusal::unnamed},
      {"a name of blanks only, after a good profile",
       "{\"Targets\":[" + one + R"(,{"SiteName":" \u3000\t","Process":[]}]})",
       {},
       shareRefusal::unnamed},
      {"a name twice", "{\"Targets\":[" + one + "," + one + "]}", {}, shareRefusal::duplicate},
  };
  // Each case checks the refusal and the profiles read together.
  for (const readCase& c : cases) {
    sharedFile f = readSharedFile(c.text);
    EXPECT_EQ(f.refusal, c.refusal) << c.what;
    EXPECT_EQ(f.targets, c.expected) << c.what;
  }
}

// Choice words match exactly and in lower case only: "keep" gives keep mine, while "Add" and an
// empty word give no choice.
TEST(ProfileShare, ChoiceTexts) {
  EXPECT_EQ(parseImportChoice("add"), C::add);
  EXPECT_EQ(parseImportChoice("keep"), C::keepMine);
  EXPECT_EQ(parseImportChoice("replace"), C::replace);
  EXPECT_EQ(parseImportChoice("skip"), C::skip);
  EXPECT_EQ(parseImportChoice("Add"), std::nullopt);
  EXPECT_EQ(parseImportChoice(""), std::nullopt);
}

}  // namespace
}  // namespace varnok
