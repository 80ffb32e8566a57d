// The one watcher of what the tray icon shows: told after every stop or start pass and every
// settings change, on the task that made it (a pass still holds the pass lock then). Set once at
// start-up to a function that lives until the process ends; the watcher must not block.
#pragma once

#include <atomic>
#include <functional>

namespace varnok {

using stateWatcher = std::function<void()>;
inline std::atomic<const stateWatcher*> theStateWatcher{nullptr};

inline void setStateWatcher(const stateWatcher* watcher) {
  theStateWatcher.store(watcher);
}

inline void tellStateWatcher() {
  if (const stateWatcher* watcher = theStateWatcher.load(); watcher && *watcher) (*watcher)();
}

// Tells the watcher when it goes out of scope: at every return of a pass.
struct stateWatchTeller {
  stateWatchTeller() = default;
  stateWatchTeller(const stateWatchTeller&) = delete;
  stateWatchTeller& operator=(const stateWatchTeller&) = delete;
  ~stateWatchTeller() { tellStateWatcher(); }
};

}  // namespace varnok
