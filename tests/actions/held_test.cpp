#include "actions/held.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/profiles.h"
#include "actions/settings.h"
#include "port/fake/fake_boot_config.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "tests/actions/actions_fixture.h"
#include "tests/control/cost_fixture.h"

namespace varnok {
namespace {

using namespace costtest;
using port::StartType;

// Two profiles whose services start with Windows; the box allows every change.
class HeldActionsTest : public testing::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    {
      mutexLock l(port::fakeBootConfig().mu);
      for (const char* name : {"PlugSvc", "SharedSvc", "NewSvc"})
        port::fakeBootConfig().services[name] = {StartType::automatic, "C:\\Plug\\svc.exe", {}};
    }
    parts_.profiles.setProfiles(std::vector<oneTarget>{
        profile("bank", {}, {service("PlugSvc"), service("SharedSvc")}),
        profile("gov", {}, {service("SharedSvc")}),
    });
    parts_.askConsent = [](const std::vector<consentItem>&) { return consentAnswer::allowed; };
  }

  StartType typeOf(const std::string& name) {
    mutexLock l(port::fakeBootConfig().mu);
    return port::fakeBootConfig().services.at(name).type;
  }

  saveOutcome holdBack(bool on) {
    varnokConfig c = appConfig.snapshot();
    c.BootHold = on;
    return replaceSettings(parts_, c, encodeJson(c));
  }

  programParts parts_;

 private:
};

TEST_F(HeldActionsTest, TheSettingAndEachProfileChangeHoldBackOrGiveBack) {
  // The setting off changes nothing.
  EXPECT_EQ(holdBack(false).state, saveState::saved);
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);

  EXPECT_EQ(holdBack(true).state, saveState::saved);
  EXPECT_TRUE(appConfig.BootHold);
  EXPECT_EQ(typeOf("PlugSvc"), StartType::demand);
  EXPECT_EQ(typeOf("SharedSvc"), StartType::demand);

  // A deleted profile gives back what no other lists; an added one is held back at once; a
  // replaced one gives back what it lists no more.
  deleteProfile(parts_, "bank");
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  EXPECT_EQ(typeOf("SharedSvc"), StartType::demand);
  addProfile(parts_, encodeJson(profile("new", {}, {service("NewSvc")})));
  EXPECT_EQ(typeOf("NewSvc"), StartType::demand);
  EXPECT_EQ(replaceProfile(parts_, "gov", profile("gov", {}), std::nullopt).refusal,
            replaceRefusal::none);
  EXPECT_EQ(typeOf("SharedSvc"), StartType::automatic);

  // Off again: the rest back.
  holdBack(false);
  EXPECT_EQ(typeOf("NewSvc"), StartType::automatic);
}

TEST_F(HeldActionsTest, GivingBackReturnsEverythingHeldAndSaysHowMuch) {
  holdBack(true);
  ASSERT_EQ(typeOf("PlugSvc"), StartType::demand);
  bootHoldOutcome out = giveBackHeld(parts_);
  EXPECT_EQ(out.restored, 2);
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(typeOf("PlugSvc"), StartType::automatic);
  EXPECT_EQ(typeOf("SharedSvc"), StartType::automatic);
  // Nothing left to give back.
  EXPECT_EQ(giveBackHeld(parts_).restored, 0);
}

}  // namespace
}  // namespace varnok
