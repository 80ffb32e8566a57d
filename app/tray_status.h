// What the tray icon tells: whether VARNOK watches browser windows, and which sites' plug-ins
// run now, as the tooltip and the icon group it shows. It follows every pass and every
// settings change (services/state_watch.h) and nothing else: no timer runs while idle.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "services/locking.h"
#include "store/records.h"

namespace varnok {

struct programParts;

inline constexpr int kIdleIconId = 8;     // no site's plug-ins run
inline constexpr int kRunningIconId = 9;  // some site's plug-ins run
// The most UTF-16 units that the notification area shows of a tooltip.
inline constexpr size_t kTooltipUnits = 127;

struct trayStatus {
  bool watching = false;                  // DetectWeb
  std::vector<std::string> runningSites;  // in profile order, each once
};

// "VARNOK — 감시 중" (or "… 감시 꺼짐"), and on a second line "실행 중: " with the sites, as many
// whole names as fit in kTooltipUnits with " 외 N곳" for the rest; a first name too long
// alone is cut with "…".
std::string trayTooltip(const trayStatus& status);
int trayIconId(const trayStatus& status);

// The sites of which a program or a stoppable service that the profile lists runs now.
std::vector<std::string> sitesRunning(const OptList<oneTarget>& targets,
                                      const std::vector<Win32_Process>& processes,
                                      const std::vector<Win32_Service>& services);

// Reads the state now (the settings, a copy of the profiles, the inventory, with no pass
// running beside it) and shows it on the icon.
void refreshTray(programParts& parts);
// refreshTray on a task of its own, for the state watcher: never waits. Requests that come
// while one is waiting to start add nothing; refreshes run one after another.
void scheduleTrayRefresh(programParts& parts);

}  // namespace varnok
