// The settings: defaults, the settings in force and the settings file.
#include "store/config.h"

#include <string>

#include "port/files.h"
#include "store/json_codec.h"

namespace varnok {

// The single process-wide instance that the header declares extern.
liveSettings appConfig;

varnokConfig defaultConfig() {
  varnokConfig c;
// Expands the settings table so that each flag gets its listed default.
#define VARNOK_SETTING_DEFAULT(name, byDefault) c.name = byDefault;
  VARNOK_SETTINGS(VARNOK_SETTING_DEFAULT)
#undef VARNOK_SETTING_DEFAULT
  return c;
}

void liveSettings::storeLocked(const varnokConfig& c) {
// Each atomic flag is stored on its own. A reader that takes no lock can briefly see some flags
// from c and others from before.
#define VARNOK_SETTING_STORE(name, byDefault) name = c.name;
  VARNOK_SETTINGS(VARNOK_SETTING_STORE)
#undef VARNOK_SETTING_STORE
}

void liveSettings::store(const varnokConfig& c) {
  mutexLock lock(mu_);
  storeLocked(c);
}

varnokConfig liveSettings::snapshot() {
  mutexLock lock(mu_);
  varnokConfig c;
#define VARNOK_SETTING_READ(name, byDefault) c.name = name;
  VARNOK_SETTINGS(VARNOK_SETTING_READ)
#undef VARNOK_SETTING_READ
  return c;
}

varnokConfig liveSettings::load() {
  varnokConfig c = defaultConfig();
  port::FileRead file = port::readFile(kConfigFileName);
  {
    mutexLock lock(mu_);
    // The guard is recorded under the lock even when the read failed, so a file that exists but
    // could not be read is remembered for catchUp and replace.
    guard_ = guardAfterRead(file, false);
  }
  if (file.err) return c;
  // Whatever the read could take is used; an ill-formed text takes nothing.
  decodeJson(file.bytes, c);
  return c;
}

void liveSettings::loadAtStart() {
  store(load());
}

bool liveSettings::catchUpLocked() {
  // Nothing to do unless start-up left the file unread.
  if (!guard_.unread) return true;
  port::FileRead file = port::readFile(kConfigFileName);
  if (!readableAgain(file)) return false;
  guard_ = guardAfterRead(file, false);
  varnokConfig c = defaultConfig();
  // A file that is gone by now puts the defaults in force.
  if (!file.err) decodeJson(file.bytes, c);
  storeLocked(c);
  return true;
}

bool liveSettings::catchUp() {
  mutexLock lock(mu_);
  return catchUpLocked();
}

liveSettings::replaced liveSettings::replace(const varnokConfig& record, std::string_view text) {
  replaced out;
  {
    mutexLock lock(mu_);
    // Catching up first means a replacement never writes over a settings file whose contents were
    // never loaded.
    if (!catchUpLocked()) {
      out.saved = {saveState::refused, "config.json cannot be read"};
    } else {
      // BootRun is read before the store so the caller can tell whether the autostart flag
      // changed.
      out.bootRunBefore = BootRun;
      storeLocked(record);
      // The file keeps the received text as it is; a failed write leaves the old file.
      out.saved = saveGuarded(kConfigFileName, guard_, text);
    }
  }
  // The notice is given after the lock is released.
  noticeNotSaved(kConfigFileName, out.saved);
  return out;
}

std::string liveSettings::backupName() {
  mutexLock lock(mu_);
  return guard_.backup;
}

void liveSettings::forgetGuard() {
  mutexLock lock(mu_);
  guard_.reset();
}

}  // namespace varnok
