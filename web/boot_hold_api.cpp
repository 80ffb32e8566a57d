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
  reply.body = ctx.bootHold->json(ctx.profiles->copy().targets);
}

void restoreBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  ctx.bootHold->giveBack(std::nullopt);
  reply.body = ctx.bootHold->json(ctx.profiles->copy().targets);
}

void setAsideBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  setAsideOutcome out = ctx.bootHold->setAsideDamaged();
  if (out.err) {
    reply.body = errorJson(*out.err);
    return;
  }
  // Holding back goes on from the empty record.
  if (appConfig.BootHold)
    ctx.profiles->withProfiles(
        [&ctx](const OptList<oneTarget>& targets) { ctx.bootHold->hold(targets); });
  reply.body = toJson(setAsideReply{bootHoldFilePath(out.name)});
}

void bootHoldFollowProfiles(bootHoldState& held, profileStore& profiles) {
  // While the profile file cannot be read the store holds none of the user's profiles: nothing
  // is given back for want of them.
  profiles.withProfiles([&held](const OptList<oneTarget>& targets) {
    held.giveBack(targets);
    if (appConfig.BootHold) held.hold(targets);
  });
}

void bootHoldFollowSetting(bootHoldState& held, profileStore& profiles, bool wasOn) {
  const bool on = appConfig.BootHold;
  if (on == wasOn) return;
  if (!on) {
    held.giveBack(std::nullopt);
    return;
  }
  profiles.withProfiles([&held](const OptList<oneTarget>& targets) { held.hold(targets); });
}

}  // namespace varnok
