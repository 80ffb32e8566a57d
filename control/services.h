// Stopping a set of services, each after the running services that depend on it, and starting
// a set, through the service manager; then waiting, for all of them at once, until each has
// reached the state asked for, as long as it makes progress (its check point advances within
// its wait hint) and at most kServiceWaitBound from its request.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varnok {

// As long as NET waits for a service.
inline constexpr std::chrono::milliseconds kServiceWaitBound{30000};

struct servicesOutcome {
  std::set<std::string> done;                  // of the names asked for: stopped, or running
  std::vector<std::string> dependentsStopped;  // not asked for, stopped first on their behalf
  std::map<std::string, std::string> notDone;  // why, for names asked for and dependents
};

// Why a running dependent that was not asked for may not be stopped; empty when it may.
using dependentCheck = std::function<std::string(const std::string& dependent)>;

// A name is done once it reached SERVICE_STOPPED (or was found stopped by its stop request). A
// name none of whose dependents may be stopped, or one of whose dependents did not stop, is not
// asked to stop at all.
servicesOutcome stopServices(const std::set<std::string>& names, const dependentCheck& mayStop);

// A name is done once it reached SERVICE_RUNNING after this call asked for it, or after the
// manager started it meanwhile as what another of names depends on. A service that is stopping
// when asked about is waited for as a stop is, and started once it has stopped; one in any
// other state but stopped (running, start-pending, paused, ...) is left alone and not done.
servicesOutcome startServices(const std::set<std::string>& names);

}  // namespace varnok
