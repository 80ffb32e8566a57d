// In-memory stand-in for the windows whose titles the detection loop reads, and for what the
// tray icon shows after it was first shown. Tests script the title of each handle and inspect
// which handles were read. Every member is guarded by mu.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "port/locking.h"

namespace varnok::port {

struct FakeWindows {
  mutex mu;
  // the windows that exist, with their UTF-8 titles
  std::map<uint32_t, std::string> titles VARNOK_GUARDED_BY(mu);
  std::vector<uint32_t> reads VARNOK_GUARDED_BY(mu);  // every handle whose title was read, in order
  // The tray: every trayUpdate (icon group, tooltip) in order, the menu rows' check marks and
  // the double-click handler that trayOnDoubleClick set.
  std::vector<std::pair<int, std::string>> trayUpdates VARNOK_GUARDED_BY(mu);
  std::map<uint32_t, bool> menuChecks VARNOK_GUARDED_BY(mu);
  std::function<void()> onDoubleClick VARNOK_GUARDED_BY(mu);
};

FakeWindows& fakeWindows();
void resetFakeWindows();

// Shorthand: sets (or creates) the window's title under the lock.
void setFakeTitle(uint32_t hwnd, std::string title);

}  // namespace varnok::port
