// The capture's kept inventory (see capture_snapshot.h).
#include "actions/capture_snapshot.h"

#include "store/json_codec.h"

namespace varnok {

namespace {

// Counts as holding something only when the Process or Service list is present and non-empty; an
// absent list and an empty one count the same.
bool holdsAnything(const varnokProcess& p) {
  return (p.Process && !p.Process->empty()) || (p.Service && !p.Service->empty());
}

}  // namespace

void captureSnapshot::keep(const varnokProcess& snapshot) {
  mutexLock lock(mu_);
  kept_ = snapshot;
}

void captureSnapshot::forget() {
  mutexLock lock(mu_);
  kept_ = {};
}

std::string captureSnapshot::json() {
  mutexLock lock(mu_);
  // With nothing listed the answer is an empty string, not the codec's form of an empty record.
  return holdsAnything(kept_) ? encodeJson(kept_) : std::string();
}

}  // namespace varnok
