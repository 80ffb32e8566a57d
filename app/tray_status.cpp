#include "app/tray_status.h"

#include <atomic>
#include <cstdio>
#include <set>

#include "actions/program_parts.h"
#include "app/notice_texts.h"
#include "control/inventory.h"
#include "port/ui.h"
#include "services/locking.h"
#include "services/task.h"
#include "services/trace.h"
#include "store/config.h"
#include "store/target_store.h"
#include "web/handlers.h"

namespace varnok {

namespace {

// The UTF-16 length of one UTF-8 sequence that starts with the byte c: 2 for a character
// beyond the basic plane.
size_t unitsOfLead(unsigned char c) {
  return c >= 0xF0 ? 2 : 1;
}

bool isLead(unsigned char c) {
  return (c & 0xC0) != 0x80;
}

size_t utf16Units(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if (isLead(c)) n += unitsOfLead(c);
  return n;
}

// The longest prefix of s, cut between characters, that takes at most units UTF-16 units.
std::string prefixOfUnits(const std::string& s, size_t units) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    size_t w = unitsOfLead(static_cast<unsigned char>(s[i]));
    if (n + w > units) break;
    n += w;
    ++i;
    while (i < s.size() && !isLead(static_cast<unsigned char>(s[i]))) ++i;
  }
  return s.substr(0, i);
}

std::string moreText(size_t left) {
  char buf[64];
  std::snprintf(buf, sizeof buf, texts::kTipMoreFormat, static_cast<int>(left));
  return buf;
}

}  // namespace

std::string trayTooltip(const trayStatus& status) {
  std::string tip = status.watching ? texts::kTipWatching : texts::kTipNotWatching;
  if (status.runningSites.empty()) return tip;
  tip += '\n';
  tip += texts::kTipRunning;
  const std::vector<std::string>& sites = status.runningSites;
  // Whole names while they fit beside the count of the names after them.
  size_t shown = 0;
  std::string names;
  for (; shown < sites.size(); ++shown) {
    std::string next = names + (shown ? ", " : "") + sites[shown];
    size_t left = sites.size() - shown - 1;
    std::string tail = left ? moreText(left) : "";
    if (utf16Units(tip + next + tail) > kTooltipUnits) break;
    names = next;
  }
  if (shown == 0) {
    // Even the first name alone does not fit: as much of it as fits, cut with an ellipsis.
    std::string tail = sites.size() > 1 ? moreText(sites.size() - 1) : "";
    const std::string ellipsis = "…";
    size_t room = kTooltipUnits - utf16Units(tip) - utf16Units(tail) - utf16Units(ellipsis);
    return tip + prefixOfUnits(sites[0], room) + ellipsis + tail;
  }
  if (shown < sites.size()) names += moreText(sites.size() - shown);
  return tip + names;
}

int trayIconId(const trayStatus& status) {
  return status.runningSites.empty() ? kIdleIconId : kRunningIconId;
}

std::vector<std::string> sitesRunning(const OptList<oneTarget>& targets,
                                      const std::vector<Win32_Process>& processes,
                                      const std::vector<Win32_Service>& services) {
  std::vector<std::string> sites;
  if (!targets) return sites;
  std::vector<oneTargetCnt> counts = countRunning(targets, processes, services);
  std::set<std::string> seen;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i].Process + counts[i].Service == 0) continue;
    const std::string& name = (*targets)[i].SiteName;
    if (seen.insert(name).second) sites.push_back(name);
  }
  return sites;
}

void refreshTray(programParts& parts) {
  parts.trayRefresh.inTurn([&parts] {
    trayStatus status;
    const OptList<oneTarget> targets = parts.profiles.copy().targets;
    parts.passes.serialised([&](passTurn&) {
      // A failed query counts as nothing running.
      status.runningSites = sitesRunning(targets, getCurrProcess().list, getCurrService().list);
    });
    status.watching = appConfig.DetectWeb;
    std::string tip = trayTooltip(status);
    port::trayUpdate(trayIconId(status), tip);
    traceEvent("tray-state", {{"icon", std::to_string(trayIconId(status))}, {"tooltip", tip}});
  });
}

void scheduleTrayRefresh(programParts& parts) {
  if (!parts.trayRefresh.ask()) return;
  auto run = [&parts] {
    parts.trayRefresh.started();
    refreshTray(parts);
  };
  if (startTask(run)) parts.trayRefresh.started();  // no task: the next change tries again
}

}  // namespace varnok
