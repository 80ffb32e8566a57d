// The loop that reads the titles of the registered browser windows about once a second and
// starts the plug-ins of a site whose name shows up in one of them.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "detect/browser_registry.h"

namespace varnok {

// Never returns. Started once by start-up on a task of its own.
[[noreturn]] void detectSiteProc();

// The loop's schedule with its pauses handed to wait: 3 s at first, 1 s polls while DetectWeb
// is off, a pass, 1 s after each pass. wait pauses and returns true to go on; the loop returns
// as soon as it returns false. Nothing is locked while waiting or polling. Before each poll or
// pass the loop calls untilBrowser, when given, which returns once a browser window is
// registered (true to go on): with no browser open the loop does not wake at all.
using DetectWait = std::function<bool(std::chrono::milliseconds)>;
void detectSiteLoop(const DetectWait& wait, const std::function<bool()>& untilBrowser = {});

// One scan of all registered windows (steps 3 to 7 of a pass): takes targetsMu, then
// browsersMu, records newly detected sites and runs one start pass over them.
void detectSitesOnce();

// True when one of the entry's detected sites occurs in the title.
bool hasBrowserSite(const browserProcess& entry, std::string_view title);

}  // namespace varnok
