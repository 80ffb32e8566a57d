// The plug-ins held back from Windows' start-up, through the admin API: the setting, a
// profile's deletion, the give-back button and what the page is shown.
#include <gtest/gtest.h>

#include <string>

#include "control/boot_hold.h"
#include "port/fake/fake_boot_config.h"
#include "tests/web/web_fixture.h"

namespace varnok {
namespace {

using namespace webtest;
using port::StartType;

const std::string kOn = "%7B%22BootHold%22%3Atrue%7D";    // {"BootHold":true}
const std::string kOff = "%7B%22BootHold%22%3Afalse%7D";  // {"BootHold":false}

std::string urlEncoded(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

StartType typeOf(const std::string& name) {
  std::lock_guard<std::mutex> l(port::fakeBootConfig().mu);
  return port::fakeBootConfig().services.at(name).type;
}

void setProfiles(std::vector<oneTarget> targets) {
  mutexLock l(targetsMu);
  targetStore.Targets = std::move(targets);
}

class BootHoldApiTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    forgetBootHold();
    std::lock_guard<std::mutex> l(port::fakeBootConfig().mu);
    for (const char* name : {"PlugSvc", "SharedSvc"})
      port::fakeBootConfig().services[name] = {StartType::automatic, "C:\\Plug\\svc.exe", {}};
  }
  void TearDown() override {
    WebTest::TearDown();
    forgetBootHold();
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
    std::lock_guard<std::mutex> l(port::fakeBootConfig().mu);
    port::fakeBootConfig().services["NewSvc"] = {
        StartType::delayedAutomatic, "C:\\Plug\\n.exe", {}};
  }
  const std::string added = R"({"SiteName":"new","Service":[{"Name":"NewSvc"}]})";
  EXPECT_EQ(api("/newTarget?target=" + urlEncoded(added)).body(), "");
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
    std::lock_guard<std::mutex> l(port::fakeBootConfig().mu);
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
    std::lock_guard<std::mutex> l(port::fakeBootConfig().mu);
    port::fakeBootConfig().services["SharedSvc"].changeErr.reset();
  }
  EXPECT_EQ(api("/restoreBootHold").body(),
            R"({"Unread":false,"Services":[],"RunEntries":[],"Failures":[]})");
  EXPECT_EQ(typeOf("SharedSvc"), StartType::automatic);
}

}  // namespace
}  // namespace varnok
