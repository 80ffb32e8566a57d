// What is held back from Windows' start-up, as the page, "--give-back-boot" and the changes of
// profiles and settings act on it (control/boot_hold.h keeps the record).
#pragma once

#include "actions/program_parts.h"

namespace varnok {

// Gives back everything held back.
bootHoldOutcome giveBackHeld(programParts& parts);

// Sets a record that does not read aside; with BootHold on, holding back goes on from the
// empty record.
setAsideOutcome setAsideHeld(programParts& parts);

// After a profile was added, replaced or deleted: gives back what no profile lists any more and,
// with BootHold on, holds back what the profiles list, under the profile store's lock.
void followHeldProfiles(programParts& parts);

// After a settings replacement: BootHold switched on holds back, switched off gives back.
void followHeldSetting(programParts& parts, bool wasOn);

}  // namespace varnok
