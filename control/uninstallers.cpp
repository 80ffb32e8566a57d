#include "control/uninstallers.h"

namespace varnok {

uninstallerRecord::~uninstallerRecord() {
  mutexLock l(mu_);
  for (const auto& [service, child] : children_) port::releaseChild(child);
}

bool uninstallerRecord::runs(const std::string& service) {
  auto it = children_.find(service);
  if (it == children_.end()) return false;
  if (port::childRunning(it->second)) return true;
  port::releaseChild(it->second);
  children_.erase(it);
  return false;
}

int uninstallerRecord::startWhereNoneRuns(const std::vector<std::string>& services,
                                          const starter& start) {
  mutexLock l(mu_);
  int count = 0;
  for (const std::string& service : services) {
    if (runs(service)) continue;
    started s = start(service);
    if (!s.ok) continue;
    if (s.child) children_[service] = s.child;
    ++count;
  }
  return count;
}

}  // namespace varnok
