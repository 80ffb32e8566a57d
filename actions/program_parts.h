// The owners that start-up makes once and hands to whoever acts on them: the activity list, the
// profile store, the pass runner, the browser registry and its detection loop, the capture's
// snapshot and the held-back record. The use cases (actions/) take the set whole. The program's
// set lives until the process ends (tasks may still use it while it ends); each test makes its own.
#pragma once

#include <atomic>
#include <functional>

#include "actions/capture_snapshot.h"
#include "actions/consent.h"
#include "control/activity.h"
#include "control/boot_hold.h"
#include "control/pass_runner.h"
#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "store/target_store.h"

namespace varnok {

// How the tray icon's refreshes take turns: one runs at a time, and a request that comes while
// one waits to start adds nothing.
class trayRefreshTurns {
 public:
  // Runs refresh in its turn, after the refresh that runs now, if any.
  void inTurn(const std::function<void()>& refresh) VARNOK_EXCLUDES(serial_) {
    mutexLock l(serial_);
    refresh();
  }
  // True when this request is now the one that waits to start (its caller starts it); false
  // when one waits already.
  bool ask() { return !queued_.exchange(true); }
  // The waiting request has started, or could not start: the next one asks anew.
  void started() { queued_ = false; }

 private:
  mutex serial_;
  std::atomic<bool> queued_{false};
};

struct programParts {
  activityLog activity;
  profileStore profiles;
  passRunner passes{activity};
  browserRegistry browsers{profiles, passes};
  detectionLoop detection{browsers, profiles, passes};
  captureSnapshot capture;  // the admin page's capture under way
  bootHoldState bootHold;   // the record of what is held back from Windows' start-up
  consentAsker askConsent;  // the user's box before a change adds to a profile (none: declined)
  trayRefreshTurns trayRefresh;       // the icon's refreshes (app/tray_status.cpp)
  std::atomic<bool> quitting{false};  // a quit is under way (app/quit.cpp)
  std::function<void()> trayWatch;    // what the state watcher calls (services/state_watch.h)
};

}  // namespace varnok
