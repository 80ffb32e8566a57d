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
#include "store/boot_hold_view.h"
#include "store/records.h"

namespace varnok {

class profileStore;

struct bootHoldOutcome {
  int held = 0;      // changes made (and recorded)
  int restored = 0;  // original values written back
  int dropped = 0;   // records dropped: changed since VARNOK changed them, or gone
  std::vector<bootHoldFailure> failures;
};

// The record as loaded from its file and the failures of the last hold or give-back, behind one
// lock: every hold, give-back and view of it is one operation, so no two run at once. Made
// once by the program's start (the one record beside the executable) and handed to whatever
// holds back or gives back; callers may hold the profile store's lock (taken before this one).
class bootHoldState {
 public:
  bootHoldState() = default;
  bootHoldState(const bootHoldState&) = delete;
  bootHoldState& operator=(const bootHoldState&) = delete;

  // Holds back whatever the profiles list that is not held yet: records first, in one write of
  // the whole file, then changes; a change that fails takes its record out again. A record
  // whose service or entry was changed meanwhile (set back to automatic, the entry written
  // again) is replaced by one of the value found now. Nothing changes while the record cannot
  // be read or written.
  bootHoldOutcome hold(const OptList<oneTarget>& targets) VARNOK_EXCLUDES(mu_);

  // Gives back what no profile of stillNeeded lists (everything when it is absent): a service
  // still at demand start gets its original start type, an entry still missing from its key
  // is written back; one that changed since VARNOK changed it (or is gone) is left as it is
  // and its record dropped. A failed give-back keeps its record, for the next time.
  bootHoldOutcome giveBack(const OptList<oneTarget>& stillNeeded) VARNOK_EXCLUDES(mu_);

  // What is held back now, for the page: {"Unread":bool,"Services":[{"Name","Original",
  // "Sites"}],"RunEntries":[{"Root","View","Key","Name","Data","Sites"}],"Failures":[{"Kind",
  // "Name","Action","Error"}]}, Sites the names of the profiles that list each one, Data up to
  // its first NUL, Failures those of the last hold or give-back. While the record's file does
  // not read, "Damaged" (its text is not a record, rather than held by another program) and
  // "Path" (the file's full path) follow "Unread":true, and the lists are empty.
  std::string json(const OptList<oneTarget>& targets) VARNOK_EXCLUDES(mu_);

  // True when the record's file reads (read now when not read yet).
  bool readable() VARNOK_EXCLUDES(mu_);
  // True when the record holds anything (read from its file when not read yet).
  bool holdsAny() VARNOK_EXCLUDES(mu_);

  // Sets a damaged record's file aside (store/boot_hold_record.h), so that holding back can go
  // on from an empty record; what it held is not given back. Clears the last failures once
  // done.
  setAsideOutcome setAsideDamaged() VARNOK_EXCLUDES(mu_);

  // Forgets the record as loaded, so that the next call reads its file again, as a new process
  // of VARNOK does.
  void forget() VARNOK_EXCLUDES(mu_);

 private:
  bool loaded(bootHoldOutcome& out) VARNOK_REQUIRES(mu_);

  mutex mu_;
  bootHoldFile file_ VARNOK_GUARDED_BY(mu_);
  std::vector<bootHoldFailure> lastFailures_ VARNOK_GUARDED_BY(mu_);
};

// At start-up: with BootHold on, holds back what the profiles list now (profiles added or set
// back to automatic while VARNOK did not run); with it off, gives back whatever the record
// still holds. While the record does not read, neither: a notice (when notices are on) names
// the file. Holds back under the profile store's lock.
void followBootHoldAtStart(bootHoldState& held, profileStore& profiles);

}  // namespace varnok
