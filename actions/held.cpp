// The held-back record's use cases (see held.h).
#include "actions/held.h"

#include "store/config.h"

namespace varnok {

bootHoldOutcome giveBackHeld(programParts& parts) {
  return parts.bootHold.giveBack(std::nullopt);
}

setAsideOutcome setAsideHeld(programParts& parts) {
  setAsideOutcome out = parts.bootHold.setAsideDamaged();
  if (!out.err && appConfig.BootHold)
    parts.profiles.withProfiles(
        [&parts](const OptList<oneTarget>& targets) { parts.bootHold.hold(targets); });
  return out;
}

void followHeldProfiles(programParts& parts) {
  // While the profile file cannot be read the store holds none of the user's profiles: nothing
  // is given back for want of them.
  parts.profiles.withProfiles([&parts](const OptList<oneTarget>& targets) {
    parts.bootHold.giveBack(targets);
    if (appConfig.BootHold) parts.bootHold.hold(targets);
  });
}

void followHeldSetting(programParts& parts, bool wasOn) {
  const bool on = appConfig.BootHold;
  if (on == wasOn) return;
  if (!on) {
    parts.bootHold.giveBack(std::nullopt);
    return;
  }
  parts.profiles.withProfiles(
      [&parts](const OptList<oneTarget>& targets) { parts.bootHold.hold(targets); });
}

}  // namespace varnok
