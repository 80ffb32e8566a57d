// The plug-ins held back from Windows' start-up, on the admin page: what is held back, the
// give-back button, setting a damaged record aside, and the profile and settings changes that hold
// back or give back (control/boot_hold.h).
#include "control/boot_hold.h"
#include "store/config.h"
#include "store/target_store.h"
#include "web/handlers.h"
#include "web/replies.h"

namespace varnok {

void getBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  mutexLock lock(targetsMu);
  catchUpTargets();
  reply.body = ctx.bootHold->json(targetStore.Targets);
}

void restoreBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  ctx.bootHold->giveBack(std::nullopt);
  mutexLock lock(targetsMu);
  catchUpTargets();
  reply.body = ctx.bootHold->json(targetStore.Targets);
}

void setAsideBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  setAsideOutcome out = ctx.bootHold->setAsideDamaged();
  if (out.err) {
    reply.body = errorJson(*out.err);
    return;
  }
  // Holding back goes on from the empty record.
  {
    mutexLock lock(targetsMu);
    if (appConfig.BootHold && catchUpTargets()) ctx.bootHold->hold(targetStore.Targets);
  }
  reply.body = toJson(setAsideReply{bootHoldFilePath(out.name)});
}

void bootHoldFollowProfiles(bootHoldState& held) {
  mutexLock lock(targetsMu);
  // While the profile file cannot be read the store holds none of the user's profiles: nothing
  // is given back for want of them.
  if (!catchUpTargets()) return;
  held.giveBack(targetStore.Targets);
  if (appConfig.BootHold) held.hold(targetStore.Targets);
}

void bootHoldFollowSetting(bootHoldState& held, bool wasOn) {
  const bool on = appConfig.BootHold;
  if (on == wasOn) return;
  if (!on) {
    held.giveBack(std::nullopt);
    return;
  }
  mutexLock lock(targetsMu);
  if (catchUpTargets()) held.hold(targetStore.Targets);
}

}  // namespace varnok
