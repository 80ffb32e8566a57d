/*
 * Maps the inventory's State text onto serviceRun by exact, case-sensitive comparison. Every
 * predicate below rests on that mapping, and serviceStoppable also needs AcceptStop.
 */
#include "control/service_state.h"

namespace varnok {

serviceRun serviceRunOf(std::string_view state) {
  if (state == "Stopped") return serviceRun::stopped;
  if (state == "Stop Pending") return serviceRun::stopping;
  if (state == "Running" || state == "Start Pending" || state == "Continue Pending" ||
      state == "Pause Pending" || state == "Paused")
    return serviceRun::running;
  // Lower-case or empty text lands here, and serviceToStart then counts the service as one to
  // start.
  return serviceRun::unknown;
}

bool serviceRuns(const Win32_Service& s) {
  return serviceRunOf(s.State) == serviceRun::running;
}

bool serviceStoppable(const Win32_Service& s) {
  return s.AcceptStop && serviceRuns(s);
}

bool serviceStopped(const Win32_Service& s) {
  return serviceRunOf(s.State) == serviceRun::stopped;
}

bool serviceToStart(const Win32_Service& s) {
  return !serviceRuns(s);
}

}  // namespace varnok
