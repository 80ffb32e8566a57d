// The plug-ins held back from Windows' start-up, on the admin page: what is held back, the
// give-back button, setting a damaged record aside, and the profile and settings changes that hold
// back or give back (control/boot_hold.h).
#include "control/boot_hold.h"
#include "services/json_text.h"
#include "store/config.h"
#include "store/target_store.h"
#include "web/handlers.h"

namespace varnok {

void getBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  reply.body = bootHoldJson(ctx.profiles->copy().targets);
}

void restoreBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  giveBackBootStarts(std::nullopt);
  reply.body = bootHoldJson(ctx.profiles->copy().targets);
}

void setAsideBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  setAsideOutcome out = setAsideDamagedBootHold();
  if (out.err) {
    reply.body = "{\"Error\":";
    appendJsonString(reply.body, *out.err);
    reply.body += "}";
    return;
  }
  // Holding back goes on from the empty record.
  if (appConfig.BootHold)
    ctx.profiles->withProfiles([](const OptList<oneTarget>& targets) { holdBootStarts(targets); });
  reply.body = "{\"SetAside\":";
  appendJsonString(reply.body, bootHoldFilePath(out.name));
  reply.body += "}";
}

void bootHoldFollowProfiles(profileStore& profiles) {
  // While the profile file cannot be read the store holds none of the user's profiles: nothing
  // is given back for want of them.
  profiles.withProfiles([](const OptList<oneTarget>& targets) {
    giveBackBootStarts(targets);
    if (appConfig.BootHold) holdBootStarts(targets);
  });
}

void bootHoldFollowSetting(profileStore& profiles, bool wasOn) {
  const bool on = appConfig.BootHold;
  if (on == wasOn) return;
  if (!on) {
    giveBackBootStarts(std::nullopt);
    return;
  }
  profiles.withProfiles([](const OptList<oneTarget>& targets) { holdBootStarts(targets); });
}

}  // namespace varnok
