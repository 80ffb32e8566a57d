#include "detect/browser_registry.h"

#include "control/engine.h"
#include "detect/detection_loop.h"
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

void addNewBrowser(uint32_t pid, uint32_t hwnd) {
  mutexLock browsers(browsersMu);
  bool known = findBrowser(pid).first != nullptr;  // the first window reported for a process stays
  if (!known) browserList.push_back({hwnd, pid, {}});
  traceRegistry("add", pid, !known);
  if (!known) browserRegistered();
}

void delBrowser(uint32_t pid) {
  mutexLock targets(targetsMu);
  mutexLock browsers(browsersMu);
  auto [entry, position] = findBrowser(pid);
  if (!entry) {
    traceRegistry("del", pid, false);
    return;
  }
  if (!entry->DetectSites.empty()) {
    if (appConfig.UseWinNoti) toastMessage(texts::kSiteEndedTitle, texts::kSiteEndedText);
    processSvcStop(makeSelectedTargetData(entry->DetectSites));
  }
  browserList.erase(browserList.begin() + position);
  traceRegistry("del", pid, true);
}  // browsersMu is released before targetsMu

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
