// The loop that reads the titles of the registered browser windows about once a second and
// starts the plug-ins of a site whose name shows up in one of them. Where the system says when
// a window's title changes, the change wakes the loop for a pass at once; the one-second poll
// remains for everything else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "detect/browser_registry.h"

namespace varnok {

// The shortest time from the end of one pass to the start of a pass that a wake asks for.
inline constexpr std::chrono::milliseconds kWakeGap{50};

// The loop's schedule with its pauses handed to wait: 3 s at first, 1 s polls while DetectWeb
// is off, a pass, 1 s after each pass. wait pauses and returns true to go on; the loop returns
// as soon as it returns false. Nothing is locked while waiting or polling. Before each poll or
// pass the loop calls goOn, when given, and returns when it returns false (the program's loop
// stops once no browser window is registered).
using DetectWait = std::function<bool(std::chrono::milliseconds)>;

// The same schedule with pauses that a wake may end early: wait(pause, wakeableAfter) pauses
// for pause, or shorter when a wake comes once wakeableAfter has passed; wakeableAfter equals
// pause where no wake counts (the first pause, the polls while DetectWeb is off).
using DetectPause =
    std::function<bool(std::chrono::milliseconds pause, std::chrono::milliseconds wakeableAfter)>;

// The loop over the windows of one registry. It gives the registry the hook that starts or
// wakes it; it starts its passes through passes, over the profiles of profiles. Its own state
// (whether it is on and runs, when its first pause ends) is under its lock, which comes after
// the registry's; its wakes under a lock of their own, taken last.
class detectionLoop {
 public:
  detectionLoop(browserRegistry& browsers, profileStore& profiles, passRunner& passes);
  // Switches detection off and waits for the loop's task, if one runs, to end.
  ~detectionLoop();
  detectionLoop(const detectionLoop&) = delete;
  detectionLoop& operator=(const detectionLoop&) = delete;

  // Runs the loop on the calling task until no browser window is registered. Start-up does not
  // call it: it calls startSiteDetection, and the loop gets a task of its own only while there
  // are windows to watch, so with no browser open it has no thread at all.
  void detectSiteProc() VARNOK_EXCLUDES(mu_);

  // Switches detection on, once, at start-up: from now on the first window that registers (or
  // one already registered) starts detectSiteProc on a task; the task ends when the last window
  // goes. firstPause counts from this call (later starts need not wait for it).
  void startSiteDetection(std::chrono::milliseconds firstPause = std::chrono::milliseconds(3000))
      VARNOK_EXCLUDES(mu_);

  // The title of the window registered under pid has changed: the running loop's pause after a
  // pass ends now (or once kWakeGap has passed since that pass), and a pass runs. Wakes that
  // come while a pass runs, or during the gap, add up to one more pass, however many they are.
  // A key that is not registered when the loop looks wakes no pass; neither does anything
  // before the loop's first pass or while DetectWeb is off. Takes only the loop's wake lock,
  // never the registry's (which a pass holds for as long as its start pass runs), so it returns
  // at once.
  void wakeSiteDetection(uint32_t pid);

  // Whether the loop's task runs now. For tests and traces.
  bool siteDetectionRunning() VARNOK_EXCLUDES(mu_);

  // Switches detection off again (tests only); a running loop ends with the last window.
  void resetSiteDetection() VARNOK_EXCLUDES(mu_);

  // The schedule (see DetectWait, DetectPause) with this loop's passes.
  void detectSiteLoop(const DetectWait& wait, const std::function<bool()>& goOn = {});
  void detectSiteLoop(const DetectPause& wait, const std::function<bool()>& goOn = {});

  // One scan of all registered windows (steps 3 to 7 of a pass), in one turn of passes: takes
  // the registry's lock inside it, records newly detected sites and runs one start pass over a
  // copy of their profiles.
  void detectSitesOnce();

 private:
  // A window registered (under the registry's lock): starts the loop's task if detection is on
  // and the loop is not running, else wakes the running loop for the new window.
  void browserRegistered(uint32_t pid) VARNOK_EXCLUDES(mu_);
  void startTaskLocked(uint32_t pid) VARNOK_REQUIRES(mu_);
  uint64_t wakeCount() VARNOK_EXCLUDES(wakeMu_);
  void pauseForWake(std::chrono::milliseconds pause, std::chrono::milliseconds wakeableAfter,
                    uint64_t& seen);

  browserRegistry& browsers_;
  profileStore& profiles_;
  passRunner& passes_;

  mutex mu_ VARNOK_ACQUIRED_AFTER(browsers_.registryLock());
  condition ended_;  // the loop's task has ended
  bool on_ VARNOK_GUARDED_BY(mu_) = false;
  bool running_ VARNOK_GUARDED_BY(mu_) = false;
  bool closing_ VARNOK_GUARDED_BY(mu_) = false;
  std::chrono::steady_clock::time_point firstPauseEnds_ VARNOK_GUARDED_BY(mu_);

  // The wakes: a count that every wake raises, and the keys named since the loop last looked
  // (at most kWakeKeys of them; beyond that any registered window counts).
  static constexpr size_t kWakeKeys = 64;
  mutex wakeMu_ VARNOK_ACQUIRED_AFTER(mu_);
  condition wakeCv_;
  uint64_t wakeCount_ VARNOK_GUARDED_BY(wakeMu_) = 0;
  std::vector<uint32_t> wakeKeys_ VARNOK_GUARDED_BY(wakeMu_);
  bool wakeOverflow_ VARNOK_GUARDED_BY(wakeMu_) = false;
};

// True when one of the entry's detected sites occurs in the title.
bool hasBrowserSite(const browserProcess& entry, std::string_view title);

}  // namespace varnok
