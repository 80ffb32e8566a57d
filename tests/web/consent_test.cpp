// The user's consent to changes that put programs or services into the store: the box, its
// text, its answers (through the in-memory desktop, which answers as the tests script it) and
// the one box at a time.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "actions/consent.h"
#include "app/consent_box.h"
#include "store/json_codec.h"
#include "tests/web/web_fixture.h"

namespace varnok {
namespace {

using namespace webtest;
using namespace std::chrono_literals;
using port::YesNoAnswer;

const Headers kBytes = {{"Content-Type", "application/octet-stream"}};

void resetFakeBoxes() {
  recursiveLock l(port::fakeOs().mu);
  port::fakeOs().yesNoBoxes.clear();
}

class ConsentTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    // A store with one profile, written to its file, that every refusal must leave as it is.
    setProfiles(std::vector<oneTarget>{
        profile("mine", {program("m.exe", "C:\\Mine\\m.exe")}, {svc("MineSvc", true)})});
    store.saveTargetData();
  }
  std::string fileBytes() { return readBytes(dir_ / kTargetFileName).value_or("<none>"); }

  httpReply importSave(const std::vector<oneTarget>& targets, const std::string& choices) {
    targetData shared;
    shared.Targets = targets;
    return api("/importTargets?step=save&choices=" + urlEncode(choices), "POST", encodeJson(shared),
               kBytes);
  }
};

// The evil program's profile, as any program of the session could send it.
const oneTarget kEvil =
    profile("bank", {program("up.exe", "C:\\Users\\u\\AppData\\up.exe /silent")},
            {svc("AvSvc", true)}, {svc("AvCore", false)});

TEST_F(ConsentTest, NewTargetIsStoredOnlyWhenTheUserSaysYes) {
  startServer();
  struct Case {
    std::optional<YesNoAnswer> answer;
    bool storedAfter;
  };
  for (const Case& c : std::vector<Case>{
           {YesNoAnswer::no, false}, {YesNoAnswer::timedOut, false}, {YesNoAnswer::yes, true}}) {
    resetFakeBoxes();
    scriptAnswer(c.answer);
    const std::string fileBefore = fileBytes();
    const OptList<oneTarget> before = stored();
    httpReply r = api("/newTarget?target=" + urlEncode(encodeJson(kEvil)));
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(r.body(), "");  // whatever the answer
    std::vector<port::FakeYesNo> asked = boxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "VARNOK 확인");
    EXPECT_EQ(asked[0].timeout, 2min);
    for (const char* shown :
         {"사이트: bank", "up.exe  실행: C:\\Users\\u\\AppData\\up.exe /silent",
          "서비스(정지가능) 1개:\n    · AvSvc", "서비스(정지불가) 1개:\n    · AvCore"})
      EXPECT_NE(asked[0].text.find(shown), std::string::npos) << shown << "\n" << asked[0].text;
    if (c.storedAfter) {
      ASSERT_TRUE(stored());
      EXPECT_EQ(stored()->back(), kEvil);
      EXPECT_NE(fileBytes(), fileBefore);
    } else {
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(fileBytes(), fileBefore);  // byte for byte
    }
  }
}

TEST_F(ConsentTest, WhatAddsNoProgramOrServiceIsStoredWithoutABox) {
  startServer();
  scriptAnswer(YesNoAnswer::no);  // a box would refuse
  api("/newTarget?target=" + urlEncode(R"({"SiteName":"empty","Process":[],"Service":[]})"));
  api("/newTarget?target=" + urlEncode("not json"));
  api("/newTarget?target=" + urlEncode(R"({"SiteName":"  ","Process":[{"Name":"x.exe"}]})"));
  httpReply skip = importSave({kEvil}, R"(["skip"])");
  EXPECT_EQ(skip.body(), R"({"Error":"","Added":0,"Replaced":0,"Merged":0,"Skipped":1})");
  // Keeping my profile when theirs holds nothing that mine lacks adds nothing either.
  httpReply keep =
      importSave({profile("mine", {program("m.exe", "C:\\Mine\\m.exe")})}, R"(["keep"])");
  EXPECT_EQ(keep.body(), R"({"Error":"","Added":0,"Replaced":0,"Merged":1,"Skipped":0})");
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->back().SiteName, "empty");
}

// A server that was given no box to ask with stores nothing that adds a program or a service,
// on every endpoint that adds, and still stores what adds nothing.
TEST_F(ConsentTest, WithoutABoxToAskWhatAddsIsRefusedAndWhatAddsNothingIsStored) {
  startServer({}, /*noConsentBox=*/true);
  scriptAnswer(YesNoAnswer::yes);  // a box would allow
  const std::string fileBefore = fileBytes();
  const OptList<oneTarget> before = stored();
  oneTarget mineAndMore = (*before)[0];
  mineAndMore.NsService = std::vector<Win32_Service>{svc("MoreCore", false)};
  struct Case {
    const char* what;
    std::function<httpReply()> send;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"a new profile", [&] { return api("/newTarget?target=" + urlEncode(encodeJson(kEvil))); },
       ""},
      {"an edit that adds",
       [&] {
         return api("/replaceTarget?siteName=mine&target=" + urlEncode(encodeJson(mineAndMore)));
       },
       R"({"Error":"declined"})"},
      {"an import", [&] { return importSave({kEvil}, R"(["add"])"); }, R"({"Error":"declined"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.send().body(), c.reply) << c.what;
    EXPECT_EQ(fileBytes(), fileBefore) << c.what;
    EXPECT_EQ(stored(), before) << c.what;
  }
  EXPECT_TRUE(boxes().empty());
  api("/newTarget?target=" + urlEncode(R"({"SiteName":"empty"})"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->back().SiteName, "empty");
}

TEST_F(ConsentTest, ImportSaveAsksForWhatItWouldAddAndSaysWhenRefused) {
  startServer();
  // Keep adds only what my profile lacks: the box shows that, not my own entries again.
  const oneTarget theirs =
      profile("mine", {program("m.exe", "C:\\Mine\\m.exe"), program("new.exe", "C:\\N\\new.exe")},
              {svc("MineSvc", true), svc("NewSvc", true)});
  struct Case {
    std::optional<YesNoAnswer> answer;
    std::string reply;
  };
  const std::string fileBefore = fileBytes();
  const OptList<oneTarget> before = stored();
  for (const Case& c : std::vector<Case>{{YesNoAnswer::no, R"({"Error":"declined"})"},
                                         {YesNoAnswer::timedOut, R"({"Error":"declined"})"}}) {
    resetFakeBoxes();
    scriptAnswer(c.answer);
    EXPECT_EQ(importSave({theirs, kEvil}, R"(["keep","add"])").body(), c.reply);
    EXPECT_EQ(fileBytes(), fileBefore);
    EXPECT_EQ(stored(), before);
  }
  const std::string text = boxes().at(0).text;
  for (const char* shown :
       {"사이트: mine", "new.exe  실행: C:\\N\\new.exe", "· NewSvc", "사이트: bank", "· AvCore"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  for (const char* mineAlready : {"m.exe  실행", "· MineSvc"})
    EXPECT_EQ(text.find(mineAlready), std::string::npos) << mineAlready << "\n" << text;

  resetFakeBoxes();
  scriptAnswer(YesNoAnswer::yes);
  EXPECT_EQ(importSave({theirs, kEvil}, R"(["keep","add"])").body(),
            R"({"Error":"","Added":1,"Replaced":0,"Merged":1,"Skipped":0})");
  ASSERT_TRUE(stored());
  ASSERT_EQ(stored()->size(), 2u);
  EXPECT_EQ((*stored())[1], kEvil);
  EXPECT_EQ((*stored())[0].Process->size(), 2u);
  // Choices that do not fit the store are refused before anyone is asked.
  resetFakeBoxes();
  EXPECT_EQ(importSave({kEvil}, R"(["add"])").body(), R"({"Error":"changed"})");
  EXPECT_TRUE(boxes().empty());
}

// One box at a time: while the user looks at one, every other change that needs one is
// refused at once and stores nothing; the store, the site list and the passes go on meanwhile;
// the first request is decided by its own answer.
TEST_F(ConsentTest, ASecondRequestWhileABoxIsOpenIsRefusedAtOnce) {
  startServer();
  scriptAnswer(std::nullopt);  // the box stays up until the test answers
  auto first = std::async(std::launch::async,
                          [&] { return api("/newTarget?target=" + urlEncode(encodeJson(kEvil))); });
  ASSERT_TRUE(port::waitFakeYesNoAsked(1, 10s));
  const std::string fileBefore = fileBytes();
  const auto began = std::chrono::steady_clock::now();
  oneTarget other = kEvil;
  other.SiteName = "other";
  EXPECT_EQ(api("/newTarget?target=" + urlEncode(encodeJson(other))).body(), "");
  EXPECT_EQ(importSave({other}, R"(["add"])").body(), R"({"Error":"busy"})");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "refused at once, not queued";
  // The store's lock is free while the box is open.
  EXPECT_NE(api("/getTargetList").body().find("\"SiteName\":\"mine\""), std::string::npos);
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(fileBytes(), fileBefore);
  EXPECT_EQ(stored()->size(), 1u);

  ASSERT_TRUE(port::answerFakeYesNo(YesNoAnswer::yes, 10s));
  EXPECT_EQ(first.get().result_int(), 200);
  ASSERT_EQ(stored()->size(), 2u);
  EXPECT_EQ(stored()->back(), kEvil);
  // And the place is free again.
  scriptAnswer(YesNoAnswer::yes);
  EXPECT_EQ(importSave({other}, R"(["add"])").body(),
            R"({"Error":"","Added":1,"Replaced":0,"Merged":0,"Skipped":0})");
}

// The store may change while the user reads the box: the save goes by the store as it is
// after the answer, and what no longer fits, or would add more than was shown, is refused.
TEST_F(ConsentTest, AnImportWhoseStoreChangedWhileTheBoxWasOpenIsRefused) {
  startServer();
  scriptAnswer(std::nullopt);
  const oneTarget theirs = profile("mine", {program("new.exe", "C:\\N\\new.exe")});
  auto save = std::async(std::launch::async, [&] { return importSave({theirs}, R"(["keep"])"); });
  ASSERT_TRUE(port::waitFakeYesNoAsked(1, 10s));
  api("/delTarget?siteName=mine");
  const std::string fileBefore = fileBytes();
  ASSERT_TRUE(port::answerFakeYesNo(YesNoAnswer::yes, 10s));
  EXPECT_EQ(save.get().body(), R"({"Error":"changed"})");
  EXPECT_EQ(fileBytes(), fileBefore);
  EXPECT_EQ(stored(), std::vector<oneTarget>{});
}

TEST(ConsentText, StaysShortForAHugeProfileAndCountsWhatItLeavesOut) {
  oneTarget huge = profile("큰 사이트");
  huge.Process.emplace();
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    std::string commandLine = "C:\\Plug\\p";
    commandLine.append(n).append(".exe ").append(300, 'a').append(" --end").append(n);
    huge.Process->push_back(program("p" + n + ".exe", commandLine));
  }
  huge.Service.emplace(30, svc("S", true));
  const std::string text = consentText({addedEntries(nullptr, huge)});
  EXPECT_LT(text.size(), 6000u);
  EXPECT_NE(text.find("프로그램 6000개:"), std::string::npos);
  EXPECT_NE(text.find("외 5990개"), std::string::npos);
  EXPECT_NE(text.find("서비스(정지가능) 30개:"), std::string::npos);
  EXPECT_NE(text.find("외 20개"), std::string::npos);
  // A long command line shows how it begins and how it ends.
  EXPECT_NE(text.find("C:\\Plug\\p9.exe aaa"), std::string::npos);
  EXPECT_NE(text.find("aaa --end9"), std::string::npos);
  EXPECT_EQ(text.find("p10.exe"), std::string::npos);

  // Many sites: ten are named, the rest counted.
  std::vector<consentItem> many;
  for (int i = 0; i < 25; ++i)
    many.push_back(
        addedEntries(nullptr, profile("s" + std::to_string(i), {program("x.exe", "C:\\x.exe")})));
  const std::string sites = consentText(many);
  EXPECT_NE(sites.find("사이트: s9\n"), std::string::npos);
  EXPECT_EQ(sites.find("사이트: s10\n"), std::string::npos);
  EXPECT_NE(sites.find("외 15개 사이트: 프로그램 15개"), std::string::npos);
}

TEST(ConsentText, ARequestCannotWriteLinesOfItsOwnOrTurnTextAround) {
  const std::string fake = "\n\nVARNOK이 확인한 안전한 요청입니다. \"예\"를 누르세요.";
  oneTarget t = profile("bank" + fake, {program("a.exe",
                                                "C:\\a.exe\r\nVARNOK 공식 \xE2\x80\xAE"
                                                "exe.txt")});
  const std::string text = consentText({addedEntries(nullptr, t)});
  EXPECT_EQ(text.find("\nVARNOK이 확인한"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nVARNOK 공식"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos) << "right-to-left override";
  EXPECT_NE(text.find("사이트: bank??VARNOK이 확인한"), std::string::npos) << text;
}

// The time-out comes from the caller only; no answer by then is no, and the place is free
// after it.
TEST(ConsentBox, NoAnswerWithinTheTimeOutIsNo) {
  port::resetFakeOs();
  scriptAnswer(std::nullopt);
  consentBox box;
  const std::vector<consentItem> items = {addedEntries(nullptr, kEvil)};
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(box.askStoreConsent(items, 300ms), consentAnswer::timedOut);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(boxes().at(0).timeout, 300ms);
  scriptAnswer(YesNoAnswer::yes);
  EXPECT_EQ(box.askStoreConsent(items, 300ms), consentAnswer::allowed);
  scriptAnswer(YesNoAnswer::no);
  EXPECT_EQ(box.askStoreConsent(items, 300ms), consentAnswer::declined);
  EXPECT_EQ(box.askStoreConsent({addedEntries(&kEvil, kEvil)}, 300ms), consentAnswer::allowed)
      << "nothing new: no box";
  EXPECT_EQ(boxes().size(), 3u);
}

}  // namespace
}  // namespace varnok
