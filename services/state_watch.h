// The watcher of what the tray icon shows: told after every stop or start pass and every
// settings change, on the task that made it (a pass still holds the pass lock then). The
// program's watch is its pass runner's (control/pass_runner.h), set once at start-up to a
// function that lives until the process ends; the watcher must not block.
#pragma once

#include <atomic>
#include <functional>

namespace varnok {

using stateWatcher = std::function<void()>;

// Where the one watcher is found; an atomic pointer, so telling takes no lock.
class stateWatch {
 public:
  void set(const stateWatcher* watcher) { watcher_.store(watcher); }
  void tell() const {
    if (const stateWatcher* watcher = watcher_.load(); watcher && *watcher) (*watcher)();
  }

 private:
  std::atomic<const stateWatcher*> watcher_{nullptr};
};

// Tells the watch when it goes out of scope: at every return of a pass.
class stateWatchTeller {
 public:
  explicit stateWatchTeller(const stateWatch& watch) : watch_(watch) {}
  stateWatchTeller(const stateWatchTeller&) = delete;
  stateWatchTeller& operator=(const stateWatchTeller&) = delete;
  ~stateWatchTeller() { watch_.tell(); }

 private:
  const stateWatch& watch_;
};

}  // namespace varnok
