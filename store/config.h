// The settings: the record `varnokConfig`, the settings in force `appConfig` whose flags are
// atomic, and the settings file "config.json".
#pragma once

#include <atomic>
#include <string>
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
  X(ProbeWhale, true)      \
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

// The live flags. Each flag is read on its own without a lock, at the moment it is acted on.
struct atomicConfig {
#define VARNOK_SETTING_FLAG(name, byDefault) std::atomic<bool> name{false};
  VARNOK_SETTINGS(VARNOK_SETTING_FLAG)
#undef VARNOK_SETTING_FLAG
};

// The settings in force and their file: the live flags (public, each read on its own), and
// behind one lock the whole-record operations and the guard over a settings file that existed
// but could not be read at start (loaded as soon as it can be read; no replacement writes it
// before, see file_guard.h).
class liveSettings : public atomicConfig {
 public:
  liveSettings() = default;
  liveSettings(const liveSettings&) = delete;
  liveSettings& operator=(const liveSettings&) = delete;

  // Reads "config.json" over the defaults; never fails. A file that exists but cannot be read
  // gives the defaults and is guarded. The flags in force are left as they are.
  varnokConfig load() VARNOK_EXCLUDES(mu_);
  // load, and puts what it read in force: the settings at start.
  void loadAtStart() VARNOK_EXCLUDES(mu_);

  // Puts every flag of c in force, the file left alone.
  void store(const varnokConfig& c) VARNOK_EXCLUDES(mu_);
  // The flags in force as one record.
  varnokConfig snapshot() VARNOK_EXCLUDES(mu_);

  // Puts the settings of "config.json" in force now if start-up could not read it and it can
  // be read at last (or is gone), so the user's settings take effect without a restart. False
  // while it still cannot be read.
  bool catchUp() VARNOK_EXCLUDES(mu_);

  // What replace did: the file's outcome and the BootRun flag that it replaced.
  struct replaced {
    saveOutcome saved;
    bool bootRunBefore = false;
  };
  // Puts record in force and writes text byte for byte as "config.json". Refused, with nothing
  // changed, while a file that start-up could not read still cannot be read (the user chose
  // from settings that were never loaded); kept when the file could not be written (the record
  // is in force, the file keeps its earlier text). A notice tells of either. What follows from
  // the change (the autostart) is the caller's.
  replaced replace(const varnokConfig& record, std::string_view text) VARNOK_EXCLUDES(mu_);

  // Where the guard saved the bytes of a file that did not read cleanly (empty: nowhere).
  std::string backupName() VARNOK_EXCLUDES(mu_);
  // Forgets the guard, as a new process that finds the file readable.
  void forgetGuard() VARNOK_EXCLUDES(mu_);

 private:
  void storeLocked(const varnokConfig& c) VARNOK_REQUIRES(mu_);
  bool catchUpLocked() VARNOK_REQUIRES(mu_);

  mutex mu_;
  fileGuard guard_ VARNOK_GUARDED_BY(mu_);
};

// The program's settings: the one instance, process-wide since every pass, the detection loop
// and the notices read single flags of it at the moment they act (services/process_state.h
// lists it).
extern liveSettings appConfig;

}  // namespace varnok
