// The one way the program runs its stop and start passes: one at a time, under the runner's
// pass lock, each recorded in the activity list that the runner was given; the uninstallers
// that its stop passes start are followed in the runner's own record. A pass runs over a copy
// of the profiles it is given, so no pass holds the profile store's lock; profile changes go
// on while a pass runs. Lock order: the pass lock, then the browser registry's, then the
// profile store's (a pass that needs the registry or the store takes them inside its turn).
#pragma once

#include <type_traits>
#include <utility>

#include "control/activity.h"
#include "control/engine.h"
#include "services/locking.h"
#include "services/state_watch.h"
#include "store/records.h"

namespace varnok {

class passRunner;

// Held while the pass lock is: the passes of one serialised turn. Only a runner makes one.
class passTurn {
 public:
  passCounts runStopPass(const OptList<oneTarget>& targets, passTrigger by) {
    stateWatchTeller told(watch_);  // the tray icon follows what the pass left running
    return varnok::runStopPass(uninstallers_, targets, by, &log_);
  }
  passCounts runStartPass(const OptList<oneTarget>& targets, passTrigger by) {
    stateWatchTeller told(watch_);
    return varnok::runStartPass(targets, by, &log_);
  }
  passTurn(const passTurn&) = delete;
  passTurn& operator=(const passTurn&) = delete;

 private:
  friend class passRunner;
  passTurn(activityLog& log, uninstallerRecord& uninstallers, const stateWatch& watch)
      : log_(log), uninstallers_(uninstallers), watch_(watch) {}
  activityLog& log_;
  uninstallerRecord& uninstallers_;
  const stateWatch& watch_;
};

class passRunner {
 public:
  explicit passRunner(activityLog& log) : log_(log) {}
  passRunner(const passRunner&) = delete;
  passRunner& operator=(const passRunner&) = delete;

  // One pass over targets, after any pass that runs now.
  void processSvcStop(const OptList<oneTarget>& targets, passTrigger by) VARNOK_EXCLUDES(mu_) {
    runStopPass(targets, by);
  }
  void processSvcStart(const OptList<oneTarget>& targets, passTrigger by) VARNOK_EXCLUDES(mu_) {
    runStartPass(targets, by);
  }
  passCounts runStopPass(const OptList<oneTarget>& targets, passTrigger by) VARNOK_EXCLUDES(mu_) {
    return serialised([&](passTurn& turn) { return turn.runStopPass(targets, by); });
  }
  passCounts runStartPass(const OptList<oneTarget>& targets, passTrigger by) VARNOK_EXCLUDES(mu_) {
    return serialised([&](passTurn& turn) { return turn.runStartPass(targets, by); });
  }

  // Runs fn(passTurn&) with the pass lock held: what must see no pass run beside it (a look at
  // what runs that is told with the profiles' counts), or decides and runs its passes in one
  // turn (the detection loop's, a browser's removal). Returns what fn returns.
  template <typename Fn>
  std::invoke_result_t<Fn, passTurn&> serialised(Fn&& fn) VARNOK_EXCLUDES(mu_) {
    mutexLock lock(mu_);
    passTurn turn(log_, uninstallers_, watch_);
    return std::forward<Fn>(fn)(turn);
  }

  // Whether a turn runs now (for tests and traces: the answer may be old at once).
  bool turnRuns() VARNOK_EXCLUDES(mu_) {
    if (!mu_.try_lock()) return true;
    mu_.unlock();
    return false;
  }

  // The pass lock, for the lock order of the locks taken inside a turn; it cannot be taken
  // through this.
  const mutex& passLock() const VARNOK_RETURN_CAPABILITY(mu_) { return mu_; }

  // The activity list the passes record in.
  activityLog& activity() { return log_; }

  // The watcher of what the tray icon shows, told after every pass (services/state_watch.h).
  stateWatch& watch() { return watch_; }

 private:
  mutex mu_;
  activityLog& log_;
  uninstallerRecord uninstallers_;  // what the stop passes' removals started
  stateWatch watch_;
};

}  // namespace varnok
