// In-memory stand-in for the system's process and service enumeration (system_inventory.h),
// used by the host build and the unit tests. Tests script the records as Windows lists them
// (none scripted: an empty machine) and count the reads. A service's state and its acceptStop
// are scripted apart, as the service manager reports what the service last said: a stopped
// service may still list stop among its controls. Every member is guarded by mu.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "port/error.h"
#include "port/locking.h"
#include "port/system_inventory.h"

namespace varnok::port {

enum class FakeInventoryRead { processes, services, serviceStates, processRuns };

struct FakeSystemInventory {
  mutex mu;
  std::optional<std::vector<ProcessRecord>> processes VARNOK_GUARDED_BY(mu);
  std::optional<std::vector<ServiceRecord>> services VARNOK_GUARDED_BY(mu);
  Error processErr VARNOK_GUARDED_BY(mu);  // the enumeration fails with it
  Error serviceErr VARNOK_GUARDED_BY(mu);
  // Called at every read before it is answered, without mu held (so that a test can hold one
  // read while others go on); it may change the scripted records.
  std::function<void(FakeInventoryRead)> onRead VARNOK_GUARDED_BY(mu);
  int processReads VARNOK_GUARDED_BY(mu) = 0;
  int serviceReads VARNOK_GUARDED_BY(mu) = 0;
  int serviceStateReads VARNOK_GUARDED_BY(mu) = 0;
  int runQuestions VARNOK_GUARDED_BY(mu) = 0;
  // The services whose configuration a status list asked for, by name, over all reads.
  std::vector<std::string> serviceConfigsAsked VARNOK_GUARDED_BY(mu);
};

FakeSystemInventory& fakeSystemInventory();
void resetFakeSystemInventory();

// Every read of either list and every running-process question since the last reset.
int fakeInventoryReads();

}  // namespace varnok::port
