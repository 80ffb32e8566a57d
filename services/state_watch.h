// The one watcher of what the tray icon shows: told after every stop or start pass and every
// settings change, on the task that made it (a pass's caller still holds targetsMu then). Set
// once at start-up; the watcher must not block.
#pragma once

#include <atomic>

namespace varnok {

using stateWatcher = void (*)();
inline std::atomic<stateWatcher> theStateWatcher{nullptr};

inline void setStateWatcher(stateWatcher watcher) {
  theStateWatcher.store(watcher);
}

inline void tellStateWatcher() {
  if (stateWatcher watcher = theStateWatcher.load()) watcher();
}

// Tells the watcher when it goes out of scope: at every return of a pass.
struct stateWatchTeller {
  stateWatchTeller() = default;
  stateWatchTeller(const stateWatchTeller&) = delete;
  stateWatchTeller& operator=(const stateWatchTeller&) = delete;
  ~stateWatchTeller() { tellStateWatcher(); }
};

}  // namespace varnok
