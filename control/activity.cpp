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

void activityLog::record(passRecord entry) {
  mutexLock l(mu_);
  ++recorded_;
  if (bound == 0) return;
  while (passes_.size() >= bound) passes_.pop_front();
  passes_.push_back(std::move(entry));
}

activityView activityLog::recent() {
  mutexLock l(mu_);
  activityView view;
  view.recorded = recorded_;
  view.passes.assign(passes_.rbegin(), passes_.rend());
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

}  // namespace varnok
