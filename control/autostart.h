// The autostart: the value "VARNOK" under HKLM's Run key and the user's own logon task
// "VARNOK (SID)" that starts the program elevated at that user's logon, added and removed as
// the setting BootRun says; and the replacement of the settings that follows it.
#pragma once

#include <string_view>

#include "store/config.h"
#include "store/file_guard.h"

namespace varnok {

// Replaces the settings (liveSettings::replace), then adds or removes the autostart value and
// the logon task when BootRun changed. Nothing follows a refused replacement.
saveOutcome replaceConfig(liveSettings& settings, const varnokConfig& record,
                          std::string_view text);

// The user is the one at the desktop (without a shell, the account VARNOK runs as); when that
// is not the account VARNOK runs as, no task is registered and a notice says why. The notices
// of success follow the task alone: registered, or deleted (or never there). notices: the
// setting UseWinNoti.
void registStartUp(bool notices);
void unregistStartUp(bool notices);

}  // namespace varnok
