// The plug-ins held back from Windows' start-up, on the admin page: what is held back, the
// give-back button and setting a damaged record aside (actions/held.h).
#include "actions/held.h"
#include "control/boot_hold.h"
#include "store/target_store.h"
#include "web/handlers.h"
#include "web/replies.h"

namespace varnok {

void getBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  reply.body = ctx.bootHold->json(ctx.profiles->copy().targets);
}

void restoreBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  giveBackHeld(*ctx.parts);
  reply.body = ctx.bootHold->json(ctx.profiles->copy().targets);
}

void setAsideBootHold(const webContext& ctx, const webRequest&, webReply& reply) {
  setAsideOutcome out = setAsideHeld(*ctx.parts);
  if (out.err) {
    reply.body = errorJson(*out.err);
    return;
  }
  reply.body = toJson(setAsideReply{bootHoldFilePath(out.name)});
}

}  // namespace varnok
