// The owners that start-up makes once and hands to whoever acts on them: the activity list, the
// profile store, the pass runner, the browser registry and its detection loop. The program's set
// lives until the process ends (tasks may still use it while it ends); each test makes its own.
#pragma once

#include <functional>

#include "control/activity.h"
#include "control/pass_runner.h"
#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "store/target_store.h"

namespace varnok {

struct programParts {
  activityLog activity;
  profileStore profiles;
  passRunner passes{activity};
  browserRegistry browsers{profiles, passes};
  detectionLoop detection{browsers, profiles, passes};
  std::function<void()> trayWatch;  // what the state watcher calls (services/state_watch.h)
};

}  // namespace varnok
