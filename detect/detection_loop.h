// The loop that reads the titles of the registered browser windows about once a second and
// starts the plug-ins of a site whose name shows up in one of them. Where the system says when
// a window's title changes, the change wakes the loop for a pass at once; the one-second poll
// remains for everything else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "detect/browser_registry.h"

namespace varnok {

// Runs the loop on the calling task until no browser window is registered. Start-up does not
// call it: it calls startSiteDetection, and the loop gets a task of its own only while there
// are windows to watch, so with no browser open it has no thread at all.
void detectSiteProc(profileStore& profiles, passRunner& passes);

// Switches detection on, once, at start-up: from now on the first window that registers (or
// one already registered) starts detectSiteProc on a task; the task ends when the last window
// goes. firstPause counts from this call (later starts need not wait for it).
void startSiteDetection(profileStore& profiles, passRunner& passes,
                        std::chrono::milliseconds firstPause = std::chrono::milliseconds(3000));

// Called by the registry under browsersMu when a window registers: starts the loop's task if
// detection is on and the loop is not running, else wakes the running loop for the new window.
void browserRegistered(profileStore& profiles, passRunner& passes, uint32_t pid);

// The shortest time from the end of one pass to the start of a pass that a wake asks for.
inline constexpr std::chrono::milliseconds kWakeGap{50};

// The title of the window registered under pid has changed: the running loop's pause after a
// pass ends now (or once kWakeGap has passed since that pass), and a pass runs. Wakes that
// come while a pass runs, or during the gap, add up to one more pass, however many they are.
// A key that is not registered when the loop looks wakes no pass; neither does anything before
// the loop's first pass or while DetectWeb is off. Takes only the loop's own wake lock, never
// browsersMu (which a pass holds for as long as its start pass runs), so it returns at once.
void wakeSiteDetection(uint32_t pid);

// Whether the loop's task runs now. Takes browsersMu. For tests and traces.
bool siteDetectionRunning();

// Switches detection off again (tests only); a running loop ends with the last window.
void resetSiteDetection();

// The loop's schedule with its pauses handed to wait: 3 s at first, 1 s polls while DetectWeb
// is off, a pass, 1 s after each pass. wait pauses and returns true to go on; the loop returns
// as soon as it returns false. Nothing is locked while waiting or polling. Before each poll or
// pass the loop calls goOn, when given, and returns when it returns false (the program's loop
// stops once no browser window is registered).
using DetectWait = std::function<bool(std::chrono::milliseconds)>;
void detectSiteLoop(profileStore& profiles, passRunner& passes, const DetectWait& wait,
                    const std::function<bool()>& goOn = {});

// The same schedule with pauses that a wake may end early: wait(pause, wakeableAfter) pauses
// for pause, or shorter when a wake comes once wakeableAfter has passed; wakeableAfter equals
// pause where no wake counts (the first pause, the polls while DetectWeb is off).
using DetectPause =
    std::function<bool(std::chrono::milliseconds pause, std::chrono::milliseconds wakeableAfter)>;
void detectSiteLoop(profileStore& profiles, passRunner& passes, const DetectPause& wait,
                    const std::function<bool()>& goOn = {});

// One scan of all registered windows (steps 3 to 7 of a pass), in one turn of passes: takes
// browsersMu inside it, records newly detected sites and runs one start pass over a copy of
// their profiles.
void detectSitesOnce(profileStore& profiles, passRunner& passes);

// True when one of the entry's detected sites occurs in the title.
bool hasBrowserSite(const browserProcess& entry, std::string_view title);

}  // namespace varnok
