// The plug-ins held back from Windows' start-up, through the admin API: the setting, a
// profile's deletion, the give-back button and what the page is shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/boot_hold.h"
#include "port/fake/fake_boot_config.h"
#include "port/files.h"
#include "store/boot_hold_record.h"
#include "tests/web/web_fixture.h"

namespace varnok {
namespace {

using namespace webtest;
using port::StartType;

const std::string kOn = "%7B%22BootHold%22%3Atrue%7D";    // {"BootHold":true}
const std::string kOff = "%7B%22BootHold%22%3Afalse%7D";  // {"BootHold":false}

StartType typeOf(const std::string& name) {
  mutexLock l(port::fakeBootConfig().mu);
  return port::fakeBootConfig().services.at(name).type;
}

class BootHoldApiTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    mutexLock l(port::fakeBootConfig().mu);
    for (const char* name : {"PlugSvc", "SharedSvc"})
      port::fakeBootConfig().services[name] = {StartType::automatic, "C:\\Plug\\svc.exe", {}};
  }
};

TEST_F(BootHoldApiTest, TheSettingAndADeletedProfileHoldAndGiveBack) {
  startServer();
  setProfiles({profile("bank", {}, {svc("PlugSvc", true), svc("SharedSvc", true)}),
               profile("gov", {}, {svc("SharedSvc", true)})});
  EXPECT_EQ(api("/getBootHold").body(),
            R"({"Unread":false,"Services":[],"RunEntries":[],"Failures":[]})");

  EXPECT_EQ(api("/saveConfig?cfgjson=" + kOn).body(), "");
  EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
  EXPECT_EQ(typeOf("SharedSvc"), StartType::demand);
  EXPECT_EQ(api("/getBootHold").body(),
            R"({"Unread":false,"Services":[{"Name":"PlugSvc","Original":"auto","Sites":["bank"]},)"
            R"({"Name":"SharedSvc","Original":"auto","Sites":["bank","gov"]}],"RunEntries":[],)"
            R"("Failures":[]})");

  // Deleting a profile gives back what no other profile lists.
  EXPECT_EQ(api("/delTarget?siteName=bank").body(), "");
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  EXPECT_EQ(typeOf("SharedSvc"), StartType::demand);

  // A profile added while the setting is on is held back at once.
  {
    mutexLock l(port::fakeBootConfig().mu);
    port::fakeBootConfig().services["NewSvc"] = {
        StartType::delayedAutomatic, "C:\\Plug\\n.exe", {}};
  }
  const std::string added = R"({"SiteName":"new","Service":[{"Name":"NewSvc"}]})";
  EXPECT_EQ(api("/newTarget?target=" + urlEncode(added)).body(), "");
  EXPECT_EQ(typeOf("NewSvc"), StartType::demand);

  // The setting off gives back the rest.
  EXPECT_EQ(api("/saveConfig?cfgjson=" + kOff).body(), "");
  EXPECT_EQ(typeOf("SharedSvc"), StartType::automatic);
  EXPECT_EQ(typeOf("NewSvc"), StartType::delayedAutomatic);
  EXPECT_EQ(api("/getBootHold").body(),
            R"({"Unread":false,"Services":[],"RunEntries":[],"Failures":[]})");
}

TEST_F(BootHoldApiTest, TheGiveBackButtonGivesEverythingBackAndSaysWhatFailed) {
  startServer();
  setProfiles({profile("bank", {}, {svc("PlugSvc", true), svc("SharedSvc", true)})});
  api("/saveConfig?cfgjson=" + kOn);
  {
    mutexLock l(port::fakeBootConfig().mu);
    port::fakeBootConfig().services["SharedSvc"].changeErr = "Access is denied.";
  }
  EXPECT_EQ(
      api("/restoreBootHold").body(),
      R"({"Unread":false,"Services":[{"Name":"SharedSvc","Original":"auto","Sites":["bank"]}],)"
      R"("RunEntries":[],"Failures":[{"Kind":"service","Name":"SharedSvc","Action":"restore",)"
      R"("Error":"Access is denied."}]})");
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  // Once the service lets it, the next press gives it back too.
  {
    mutexLock l(port::fakeBootConfig().mu);
    port::fakeBootConfig().services["SharedSvc"].changeErr.reset();
  }
  EXPECT_EQ(api("/restoreBootHold").body(),
            R"({"Unread":false,"Services":[],"RunEntries":[],"Failures":[]})");
  EXPECT_EQ(typeOf("SharedSvc"), StartType::automatic);
}

// A record cut off mid-way: the page is told it does not read and where it is, no change of
// settings or profiles and no "원래대로" holds back or gives back anything or touches the
// file, and setting it aside lets holding go on at once.
TEST_F(BootHoldApiTest, ACutOffRecordIsSaidAndKeptUntilItIsSetAside) {
  startServer();
  setProfiles({profile("bank", {}, {svc("PlugSvc", true)})});
  api("/saveConfig?cfgjson=" + kOn);
  ASSERT_EQ(typeOf("PlugSvc"), StartType::demand);
  const std::string whole = port::readFile(kBootHoldFileName).bytes;
  const std::string cut = whole.substr(0, whole.size() - 3);
  ASSERT_FALSE(port::replaceFile(kBootHoldFileName, cut));
  bootHold_.forget();  // as the next start of VARNOK reads it
  const std::string unread =
      R"({"Unread":true,"Damaged":true,"Path":"C:\\Apps\\varnok-held.json","Services":[],)"
      R"("RunEntries":[],"Failures":[)";
  EXPECT_EQ(api("/getBootHold").body(), unread + "]}");

  const std::string added = R"({"SiteName":"new","Service":[{"Name":"SharedSvc"}]})";
  for (const std::string& call : std::vector<std::string>{
           "/saveConfig?cfgjson=" + kOff, "/restoreBootHold", "/saveConfig?cfgjson=" + kOn,
           "/newTarget?target=" + urlEncode(added), "/delTarget?siteName=bank"}) {
    SCOPED_TRACE(call);
    const std::string reply = api(call).body();
    if (call == "/restoreBootHold") {
      EXPECT_EQ(
          reply.rfind(unread + R"({"Kind":"record","Name":"varnok-held.json","Action":"read",)", 0),
          0u)
          << reply;
    }
    EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
    EXPECT_EQ(typeOf("SharedSvc"), StartType::automatic);
    EXPECT_EQ(port::readFile(kBootHoldFileName).bytes, cut);
  }
  {
    mutexLock held(port::fakeBootConfig().mu);
    EXPECT_EQ(port::fakeBootConfig().calls,
              std::vector<std::string>{"service PlugSvc demand"});  // the first hold's only
  }

  // Set aside: renamed beside it, and with the setting on the profiles are held back again.
  const std::string reply = api("/setAsideBootHold").body();
  const std::string prefix = R"({"SetAside":"C:\\Apps\\varnok-held.json.damaged-)";
  ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
  const size_t name = reply.rfind("\\\\") + 2;  // after the path's last (escaped) separator
  const std::string aside = reply.substr(name, reply.size() - 2 - name);
  EXPECT_EQ(port::readFile(aside).bytes, cut) << aside;
  EXPECT_EQ(typeOf("SharedSvc"), StartType::demand);
  EXPECT_EQ(
      api("/getBootHold").body(),
      R"({"Unread":false,"Services":[{"Name":"SharedSvc","Original":"auto","Sites":["new"]}],)"
      R"("RunEntries":[],"Failures":[]})");
  // Nothing is damaged any more: a second press moves nothing.
  EXPECT_EQ(api("/setAsideBootHold").body().rfind(R"({"Error":)", 0), 0u);
}

}  // namespace
}  // namespace varnok
