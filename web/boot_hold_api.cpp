// The plug-ins held back from Windows' start-up, on the admin page: what is held back, the
// give-back button, setting a damaged record aside, and the profile and settings changes that hold
// back or give back (control/boot_hold.h).
#include "control/boot_hold.h"
#include "store/config.h"
#include "store/target_store.h"
#include "web/handlers.h"
#include "web/replies.h"

namespace varnok {

void getBootHold(const webContext&, const webRequest&, webReply& reply) {
  mutexLock lock(targetsMu);
  catchUpTargets();
  reply.body = bootHoldJson(targetStore.Targets);
}

void restoreBootHold(const webContext&, const webRequest&, webReply& reply) {
  giveBackBootStarts(std::nullopt);
  mutexLock lock(targetsMu);
  catchUpTargets();
  reply.body = bootHoldJson(targetStore.Targets);
}

void setAsideBootHold(const webContext&, const webRequest&, webReply& reply) {
  setAsideOutcome out = setAsideDamagedBootHold();
  if (out.err) {
    reply.body = errorJson(*out.err);
    return;
  }
  // Holding back goes on from the empty record.
  {
    mutexLock lock(targetsMu);
    if (appConfig.BootHold && catchUpTargets()) holdBootStarts(targetStore.Targets);
  }
  reply.body = toJson(setAsideReply{bootHoldFilePath(out.name)});
}

void bootHoldFollowProfiles() {
  mutexLock lock(targetsMu);
  // While the profile file cannot be read the store holds none of the user's profiles: nothing
  // is given back for want of them.
  if (!catchUpTargets()) return;
  giveBackBootStarts(targetStore.Targets);
  if (appConfig.BootHold) holdBootStarts(targetStore.Targets);
}

void bootHoldFollowSetting(bool wasOn) {
  const bool on = appConfig.BootHold;
  if (on == wasOn) return;
  if (!on) {
    giveBackBootStarts(std::nullopt);
    return;
  }
  mutexLock lock(targetsMu);
  if (catchUpTargets()) holdBootStarts(targetStore.Targets);
}

}  // namespace varnok
