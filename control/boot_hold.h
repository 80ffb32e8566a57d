// Holding the site plug-ins back from Windows' start-up (the setting BootHold): the profiles'
// stoppable services that start automatically are set to demand start (never disabled: a start
// pass still starts them), and the logon entries of the profiles' programs under the Run keys
// (the machine's in both registry views, each user's at the desktop and VARNOK's own) are taken
// out. Each change is written to the record (store/boot_hold_record.h) before it is made, with
// the value it replaces, and is given back from there. Windows' own services and programs,
// browsers and VARNOK are never touched (control/guard.h).
#pragma once

#include <string>
#include <vector>

#include "services/locking.h"
#include "store/boot_hold_record.h"
#include "store/records.h"

namespace varnok {

class profileStore;

// Guards the record as loaded and the failures of the last hold or give-back.
extern mutex bootHoldMu;

// One change that could not be made or given back; nothing else was held back by it.
struct bootHoldFailure {
  std::string Kind;    // "service", "run" (a logon entry) or "record" (the file)
  std::string Name;    // the service's or value's name; the file's for "record"
  std::string Action;  // "hold", "restore"; "save" or "read" for the record
  std::string Error;
  bool operator==(const bootHoldFailure&) const = default;
};

struct bootHoldOutcome {
  int held = 0;      // changes made (and recorded)
  int restored = 0;  // original values written back
  int dropped = 0;   // records dropped: changed since VARNOK changed them, or gone
  std::vector<bootHoldFailure> failures;
};

// Holds back whatever the profiles list that is not held yet: records first, in one write of
// the whole file, then changes; a change that fails takes its record out again. A record whose
// service or entry was changed meanwhile (set back to automatic, the entry written again) is
// replaced by one of the value found now. Nothing changes while the record cannot be read or
// written. Callers may hold the profile store's lock (taken before bootHoldMu).
bootHoldOutcome holdBootStarts(const OptList<oneTarget>& targets) VARNOK_EXCLUDES(bootHoldMu);

// Gives back what no profile of stillNeeded lists (everything when it is absent): a service
// still at demand start gets its original start type, an entry still missing from its key is
// written back; one that changed since VARNOK changed it (or is gone) is left as it is and its
// record dropped. A failed give-back keeps its record, for the next time.
bootHoldOutcome giveBackBootStarts(const OptList<oneTarget>& stillNeeded)
    VARNOK_EXCLUDES(bootHoldMu);

// What is held back now, for the page: {"Unread":bool,"Services":[{"Name","Original","Sites"}],
// "RunEntries":[{"Root","View","Key","Name","Data","Sites"}],"Failures":[{"Kind","Name",
// "Action","Error"}]}, Sites the names of the profiles that list each one, Data up to its first
// NUL, Failures those of the last hold or give-back. While the record's file does not read,
// "Damaged" (its text is not a record, rather than held by another program) and "Path" (the
// file's full path) follow "Unread":true, and the lists are empty.
std::string bootHoldJson(const OptList<oneTarget>& targets) VARNOK_EXCLUDES(bootHoldMu);

// True when the record holds anything (read from its file when not read yet).
bool holdsBootStarts() VARNOK_EXCLUDES(bootHoldMu);

// At start-up: with BootHold on, holds back what the profiles list now (profiles added or set
// back to automatic while VARNOK did not run); with it off, gives back whatever the record
// still holds. While the record does not read, neither: a notice (when notices are on) names
// the file. Holds back under the profile store's lock.
void followBootHoldAtStart(profileStore& profiles) VARNOK_EXCLUDES(bootHoldMu);

// Sets a damaged record's file aside (store/boot_hold_record.h), so that holding back can go
// on from an empty record; what it held is not given back. Clears the last failures once done.
setAsideOutcome setAsideDamagedBootHold() VARNOK_EXCLUDES(bootHoldMu);

// Forgets the record as loaded, so that the next call reads its file again, as a new process
// of VARNOK does.
void forgetBootHold() VARNOK_EXCLUDES(bootHoldMu);

}  // namespace varnok
