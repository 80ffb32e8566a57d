// Which registered windows the browser settings leave alone: a browser whose watching is
// switched off is recognised by its executable's name, as the component reports it, and by
// the markers its window titles carry.
#pragma once

#include <string_view>

#include "detect/browser_registry.h"

namespace varnok {

// True when the settings leave this window alone: its browser's watching is off.
bool skippedByBrowserFilter(const browserProcess& entry, std::string_view title);

// True when the window shows the site now: its title contains the (non-blank) site name and
// the settings do not leave the window alone.
bool windowShowsSite(const browserProcess& entry, std::string_view title, std::string_view site);

}  // namespace varnok
