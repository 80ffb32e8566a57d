#include "control/activity.h"

#include <unordered_set>
#include <utility>

namespace varnok {

const char* passTriggerText(passTrigger t) {
  switch (t) {
    case passTrigger::browser:
      return "browser";
    case passTrigger::page:
      return "page";
    case passTrigger::startup:
      return "startup";
    case passTrigger::tray:
      return "tray";
  }
  return "";
}

const char* passKindText(passKind k) {
  return k == passKind::stop ? "stop" : "start";
}

void recordPass(activityLog& log, passRecord entry) {
  mutexLock l(log.mu);
  ++log.recorded;
  if (log.bound == 0) return;
  while (log.passes.size() >= log.bound) log.passes.pop_front();
  log.passes.push_back(std::move(entry));
}

activityView recentPasses(activityLog& log) {
  mutexLock l(log.mu);
  activityView view;
  view.recorded = log.recorded;
  view.passes.assign(log.passes.rbegin(), log.passes.rend());
  return view;
}

void setPassSites(passRecord& entry, const std::vector<std::string>& names) {
  std::unordered_set<std::string> seen;
  entry.sites.clear();
  for (const std::string& name : names) {
    if (!seen.insert(name).second) continue;
    if (entry.sites.size() < kActivitySiteNames) entry.sites.push_back(name);
  }
  entry.siteCount = seen.size();
}

activityLog& passActivity() {
  static activityLog* log = new activityLog;  // never destroyed: passes may run while it ends
  return *log;
}

}  // namespace varnok
