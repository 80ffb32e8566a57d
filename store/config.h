// The settings: the record `varnokConfig`, the process-wide copy `appConfig` whose
// flags are atomic, the settings file "config.json" and the autostart value under the Run key.
#pragma once

#include <atomic>
#include <mutex>
#include <string_view>

#include "services/locking.h"
#include "store/file_guard.h"

namespace varnok {

inline constexpr const char* kConfigFileName = "config.json";

// The flags in their order (the settings file's and the page's), each with its value when there
// is no settings file: the one table that the record, the live copy and the JSON form are made
// from. X(name, default) is applied to each. BootHold: the plug-ins' automatic start types and
// logon entries are held back (control/boot_hold.h).
#define VARNOK_SETTINGS(X) \
  X(DetectWeb, false)      \
  X(BootOpenWeb, false)    \
  X(RunAllStop, false)     \
  X(RemoveNSSvc, false)    \
  X(BootRun, false)        \
  X(UseWinNoti, false)     \
  X(ProbeIE, true)         \
  X(ProbeChrome, true)     \
  X(ProbeFirefox, true)    \
  X(ProbeOldEdge, true)    \
  X(ProbeWhale, true)       \
  X(BootHold, false)

// A record of the settings; every flag starts off (defaultConfig gives the program's defaults).
struct varnokConfig {
#define VARNOK_SETTING_FIELD(name, byDefault) bool name = false;
  VARNOK_SETTINGS(VARNOK_SETTING_FIELD)
#undef VARNOK_SETTING_FIELD
  bool operator==(const varnokConfig&) const = default;
};

// The program's defaults: the first six flags off, the five browser flags on, BootHold off.
varnokConfig defaultConfig();

// The live settings. Each flag is read on its own without a lock; configMu serialises
// replacements and whole-record reads.
struct atomicConfig {
#define VARNOK_SETTING_FLAG(name, byDefault) std::atomic<bool> name{false};
  VARNOK_SETTINGS(VARNOK_SETTING_FLAG)
#undef VARNOK_SETTING_FLAG
};

extern atomicConfig appConfig;
extern mutex configMu;

// A settings file that existed but could not be opened or read at start: it is loaded as
// soon as it can be read (see catchUpConfig), and no replacement writes it before (see
// file_guard.h). Guarded by configMu.
extern fileGuard pendingConfigBackup VARNOK_GUARDED_BY(configMu);

// Copies every flag of c into appConfig (no lock taken).
void storeConfig(const varnokConfig& c);
// A copy of appConfig, read under configMu.
varnokConfig snapshotConfig() VARNOK_EXCLUDES(configMu);

// Reads "config.json" over the defaults; never fails. A file that exists but cannot be read
// gives the defaults and is guarded.
varnokConfig loadConfig();

// Puts the settings of "config.json" into appConfig now if start-up could not read it and it
// can be read at last (or is gone), so the user's settings take effect without a restart.
// False while it still cannot be read. Takes configMu.
bool catchUpConfig() VARNOK_EXCLUDES(configMu);

// Puts record into appConfig and writes text byte for byte as "config.json", then adds or
// removes the autostart value and the logon task when BootRun changed. Refused, with nothing
// changed, while a file that start-up could not read still cannot be read (the user chose
// from settings that were never loaded); kept when the file could not be written (the record
// is in force, the file keeps its earlier text). A notice tells of either.
saveOutcome replaceConfig(const varnokConfig& record, std::string_view text)
    VARNOK_EXCLUDES(configMu);

// The autostart: the value "VARNOK" under HKLM's Run key and the user's own logon task
// "VARNOK (SID)" that starts the program elevated at that user's logon. The user is the one
// at the desktop (without a shell, the account VARNOK runs as); when that is not the account
// VARNOK runs as, no task is registered and a notice says why. The notices of success follow
// the task alone: registered, or deleted (or never there).
void registStartUp();
void unregistStartUp();

}  // namespace varnok
