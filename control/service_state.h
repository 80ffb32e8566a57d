// What a live service's State (the inventory's text for the service manager's dwCurrentState)
// says about it: whether it runs, whether a stop pass may stop it, whether it is stopped, and
// whether a start pass starts it. The accepted controls alone never say that a service runs:
// a service may report SERVICE_STOPPED and keep SERVICE_ACCEPT_STOP among them.
#pragma once

#include <string_view>

#include "store/records.h"

namespace varnok {

enum class serviceRun {
  stopped,   // "Stopped"
  stopping,  // "Stop Pending": on its way down; a start waits until it has stopped
  // "Running"; "Start Pending" (on its way up: waited for, never started again); "Continue
  // Pending", "Pause Pending" and "Paused" (its process runs, holds what it holds and still
  // takes a stop control; a start pass does not continue it)
  running,
  unknown,  // any other text, or none: the service manager is asked when it matters
};

serviceRun serviceRunOf(std::string_view state);

// Its state is one of those that count as running.
bool serviceRuns(const Win32_Service& s);
// It runs and accepts a stop control: a stop pass stops it, the site list counts it as a
// stoppable service that runs.
bool serviceStoppable(const Win32_Service& s);
// It reported SERVICE_STOPPED, whatever controls it still lists.
bool serviceStopped(const Win32_Service& s);
// A start pass asks for it: it does not run (stopped, stopping or in a state not known here);
// the service manager's own state at the request decides the rest.
bool serviceToStart(const Win32_Service& s);

}  // namespace varnok
