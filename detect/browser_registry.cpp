#include "detect/browser_registry.h"

#include <algorithm>

#include "control/engine.h"
#include "detect/browser_filter.h"
#include "detect/notice_texts.h"
#include "port/windows.h"
#include "services/shell.h"
#include "services/trace.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok {

std::pair<browserProcess*, int> findBrowser(std::vector<browserProcess>& entries, uint32_t pid) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].ProcessID == pid) return {&entries[i], static_cast<int>(i)};
  return {nullptr, -1};
}

// The diagnostic trace's view of the registry after a change.
void browserRegistry::trace(const char* op, uint32_t pid, bool changed) {
  traceEvent("browsers", {{"op", op},
                          {"p", std::to_string(pid)},
                          {"changed", changed ? "1" : "0"},
                          {"entries", std::to_string(entries_.size())}});
}

void browserRegistry::onRegistered(registeredHook hook) {
  mutexLock lock(mu_);
  registered_ = std::move(hook);
}

void browserRegistry::addNewBrowser(uint32_t pid, uint32_t hwnd, std::string imageName) {
  mutexLock lock(mu_);
  bool known = findBrowser(entries_, pid).first != nullptr;  // the first window of a key stays
  if (!known) entries_.push_back({hwnd, pid, {}, std::move(imageName)});
  trace("add", pid, !known);
  if (!known && registered_) registered_(pid);
}

std::vector<std::string> sitesEndingWith(std::vector<browserProcess>& entries, size_t position) {
  const browserProcess& leaving = entries[position];
  std::vector<std::string> ending;
  // Titles are read once, and only when a site would otherwise end.
  std::vector<std::string> titles;
  for (const std::string& site : leaving.DetectSites) {
    bool needed = false;
    for (size_t i = 0; i < entries.size() && !needed; ++i) {
      if (i == position) continue;
      const auto& sites = entries[i].DetectSites;
      needed = std::find(sites.begin(), sites.end(), site) != sites.end();
    }
    if (needed) continue;
    if (titles.empty()) {
      titles.resize(entries.size());
      for (size_t i = 0; i < entries.size(); ++i)
        if (i != position) titles[i] = port::windowTitle(entries[i].WndHandle);
    }
    for (size_t i = 0; i < entries.size() && !needed; ++i) {
      if (i == position || !windowShowsSite(entries[i], titles[i], site)) continue;
      entries[i].DetectSites.push_back(site);  // shown there now: that window takes it over
      needed = true;
    }
    if (!needed) ending.push_back(site);
  }
  return ending;
}

void browserRegistry::delBrowser(uint32_t pid) {
  passes_.serialised([&](passTurn& turn) {
    mutexLock lock(mu_);
    auto [entry, position] = findBrowser(entries_, pid);
    if (!entry) {
      trace("del", pid, false);
      return;
    }
    std::vector<std::string> ending = sitesEndingWith(entries_, static_cast<size_t>(position));
    if (!ending.empty()) {
      if (appConfig.UseWinNoti) toastMessage(texts::kSiteEndedTitle, texts::kSiteEndedText);
      turn.runStopPass(profiles_.makeSelectedTargetData(ending), passTrigger::browser);
    }
    entries_.erase(entries_.begin() + position);
    traceEvent("browsers", {{"op", "del"},
                            {"p", std::to_string(pid)},
                            {"changed", "1"},
                            {"entries", std::to_string(entries_.size())},
                            {"stopped", std::to_string(ending.size())}});
  });  // the registry's lock is released before the pass lock
}

void browserRegistry::withEntries(const std::function<void(std::vector<browserProcess>&)>& fn) {
  mutexLock lock(mu_);
  fn(entries_);
}

std::vector<browserProcess> browserRegistry::list() {
  mutexLock lock(mu_);
  return entries_;
}

bool browserRegistry::anyRegistered(const std::vector<uint32_t>& keys, bool overflow) {
  mutexLock lock(mu_);
  if (overflow) return !entries_.empty();
  for (uint32_t pid : keys)
    if (findBrowser(entries_, pid).first) return true;
  return false;
}

bool browserRegistry::ifEmpty(const std::function<void()>& whenEmpty) {
  mutexLock lock(mu_);
  if (!entries_.empty()) return false;
  whenEmpty();
  return true;
}

bool browserRegistry::lockHeld() {
  if (!mu_.try_lock()) return true;
  mu_.unlock();
  return false;
}

}  // namespace varnok
