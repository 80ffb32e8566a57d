// In-memory stand-in for the system's process and service enumeration (system_inventory.h),
// used by the host build and the unit tests. Tests script the records as Windows lists them;
// while they script none, the machine scripted as WMI answers (fake_wmi.h) is listed, with
// the same query texts as the WMI inventory asked, so fixtures written for that stand-in keep
// describing the machine. Every member is guarded by mu.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "port/error.h"
#include "port/system_inventory.h"

namespace varnok::port {

struct FakeSystemInventory {
  std::mutex mu;
  std::optional<std::vector<ProcessRecord>> processes;
  std::optional<std::vector<ServiceRecord>> services;
  Error processErr, serviceErr;  // the enumeration fails with it (scripted records only)
  int processReads = 0, serviceReads = 0, runQuestions = 0;
};

FakeSystemInventory& fakeSystemInventory();
void resetFakeSystemInventory();

}  // namespace varnok::port
