#include "detect/browser_registry.h"

#include <algorithm>

#include "control/engine.h"
#include "detect/browser_filter.h"
#include "detect/detection_loop.h"
#include "port/windows.h"
#include "services/notice_texts.h"
#include "services/shell.h"
#include "services/trace.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok {

mutex browsersMu;
std::vector<browserProcess> browserList;

std::pair<browserProcess*, int> findBrowser(uint32_t pid) {
  for (size_t i = 0; i < browserList.size(); ++i)
    if (browserList[i].ProcessID == pid) return {&browserList[i], static_cast<int>(i)};
  return {nullptr, -1};
}

namespace {

// The diagnostic trace's view of the registry after a change.
void traceRegistry(const char* op, uint32_t pid, bool changed) VARNOK_REQUIRES(browsersMu) {
  traceEvent("browsers", {{"op", op},
                          {"p", std::to_string(pid)},
                          {"changed", changed ? "1" : "0"},
                          {"entries", std::to_string(browserList.size())}});
}

}  // namespace

void addNewBrowser(profileStore& profiles, passRunner& passes, uint32_t pid, uint32_t hwnd,
                   std::string imageName) {
  mutexLock browsers(browsersMu);
  bool known = findBrowser(pid).first != nullptr;  // the first window reported for a key stays
  if (!known) browserList.push_back({hwnd, pid, {}, std::move(imageName)});
  traceRegistry("add", pid, !known);
  if (!known) browserRegistered(profiles, passes, pid);
}

std::vector<std::string> sitesEndingWith(size_t position) {
  const browserProcess& leaving = browserList[position];
  std::vector<std::string> ending;
  // Titles are read once, and only when a site would otherwise end.
  std::vector<std::string> titles;
  for (const std::string& site : leaving.DetectSites) {
    bool needed = false;
    for (size_t i = 0; i < browserList.size() && !needed; ++i) {
      if (i == position) continue;
      const auto& sites = browserList[i].DetectSites;
      needed = std::find(sites.begin(), sites.end(), site) != sites.end();
    }
    if (needed) continue;
    if (titles.empty()) {
      titles.resize(browserList.size());
      for (size_t i = 0; i < browserList.size(); ++i)
        if (i != position) titles[i] = port::windowTitle(browserList[i].WndHandle);
    }
    for (size_t i = 0; i < browserList.size() && !needed; ++i) {
      if (i == position || !windowShowsSite(browserList[i], titles[i], site)) continue;
      browserList[i].DetectSites.push_back(site);  // shown there now: that window takes it over
      needed = true;
    }
    if (!needed) ending.push_back(site);
  }
  return ending;
}

void delBrowser(profileStore& profiles, passRunner& passes, uint32_t pid) {
  passes.serialised([&](passTurn& turn) {
    mutexLock browsers(browsersMu);
    auto [entry, position] = findBrowser(pid);
    if (!entry) {
      traceRegistry("del", pid, false);
      return;
    }
    std::vector<std::string> ending = sitesEndingWith(static_cast<size_t>(position));
    if (!ending.empty()) {
      if (appConfig.UseWinNoti) toastMessage(texts::kSiteEndedTitle, texts::kSiteEndedText);
      turn.runStopPass(profiles.makeSelectedTargetData(ending), passTrigger::browser);
    }
    browserList.erase(browserList.begin() + position);
    traceEvent("browsers", {{"op", "del"},
                            {"p", std::to_string(pid)},
                            {"changed", "1"},
                            {"entries", std::to_string(browserList.size())},
                            {"stopped", std::to_string(ending.size())}});
  });  // browsersMu is released before the pass lock
}

uint32_t atoUint32(std::string_view text) {
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace varnok
