// In-memory service manager and process ending for the unit tests, on a clock of their own
// that moves only when the program pauses on it (so waits of many seconds take none). Services
// behave as Windows documents: a stop control is refused while running dependents remain, by a
// service that does not accept it, or while it is pending; a pending state reports its wait
// hint and a check point that advances while the service makes progress; a start starts the
// services it depends on first. Every member is guarded by mu.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "port/error.h"
#include "port/fake/fake_os.h"
#include "port/locking.h"
#include "port/service_control.h"

namespace varnok::port {

struct FakeService {
  ServiceState state = ServiceState::stopped;
  bool acceptsStop = true;             // while running
  std::vector<std::string> dependsOn;  // services that must run before this one
  // A stop control leaves it stop-pending this long, then stopped; -1: never stops.
  std::chrono::milliseconds stopTakes{0};
  // A start leaves it start-pending this long, then running (or, with startFailsWith, stopped
  // with that exit code); -1: stays pending.
  std::chrono::milliseconds startTakes{0};
  uint32_t startFailsWith = 0;
  Error startErr;  // the start request itself is refused with this
  // While pending: the wait hint it reports, and how often its check point advances (0: never).
  uint32_t waitHintMs = 0;
  std::chrono::milliseconds checkPointEvery{0};

  // Kept by the fake: when the pending state began, its check point, and the exit code.
  std::chrono::milliseconds pendingSince{0};
  uint32_t exitCode = 0;
  uint64_t serial = 0;  // which service of the name a handle opened: 0, none opened yet
};

// Its lock is taken before fakeOs()'s when both are held (ending a process reads the table).
struct FakeServiceControl {
  mutex mu VARNOK_ACQUIRED_BEFORE(fakeOs().mu);
  std::map<std::string, FakeService> services VARNOK_GUARDED_BY(mu);  // by exact name
  // A name that no test scripted: true, a service that stops and starts at once (running when
  // first asked to stop, stopped when first asked about otherwise); false, no such service.
  bool unscriptedExist VARNOK_GUARDED_BY(mu) = true;
  std::chrono::milliseconds now VARNOK_GUARDED_BY(mu) =
      std::chrono::milliseconds(0);  // the fake clock
  // What the program asked, in order: "stop NAME", "start NAME", "end PID" (one line per
  // process that endProcesses was asked to end).
  std::vector<std::string> calls VARNOK_GUARDED_BY(mu);
  // endProcesses: identifiers it may not end (access denied), and those that stay running. A
  // process it ends is listed in ended and is gone for later calls; the process table
  // (fakeOs().processRows) stays as the test scripted it.
  std::vector<uint32_t> refuseEnd VARNOK_GUARDED_BY(mu);
  std::vector<uint32_t> surviveEnd VARNOK_GUARDED_BY(mu);
  std::vector<uint32_t> ended VARNOK_GUARDED_BY(mu);
  // Stop handles open now, by handle value: the name and the serial of the service opened. A
  // handle whose service was erased from services, or replaced by a new one of the name,
  // answers that the service was deleted.
  struct openHandle {
    std::string name;
    uint64_t serial = 0;
  };
  std::map<uintptr_t, openHandle> handles VARNOK_GUARDED_BY(mu);
  // the names openForStop was asked for, in order
  std::vector<std::string> stopOpens VARNOK_GUARDED_BY(mu);
  uintptr_t nextHandle VARNOK_GUARDED_BY(mu) = 1;
  uint64_t nextSerial VARNOK_GUARDED_BY(mu) = 1;
  // Called, under mu, whenever the program pauses on the fake clock (after the clock moved):
  // lets a test change the manager in the middle of a wait.
  std::function<void(FakeServiceControl&)> atPause VARNOK_GUARDED_BY(mu);
};

FakeServiceControl& fakeServices();
void resetFakeServices();  // also done by resetFakeOs

// The calls of fakeServices() so far, under its lock.
std::vector<std::string> fakeServiceCalls();

}  // namespace varnok::port
