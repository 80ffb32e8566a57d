// In-memory implementation of system_inventory.h (see fake_system_inventory.h).
#include "port/fake/fake_system_inventory.h"

#include <algorithm>
#include <string>

namespace varnok::port {

namespace {
using Lock = mutexLock;

// This single instance is what every fake inventory function reads and counts on.
FakeSystemInventory* instance = new FakeSystemInventory;  // never destroyed: tasks may use it

// Counts the read and calls the test's hook, outside the lock.
void reading(FakeInventoryRead what, int FakeSystemInventory::*counter) {
  // The hook is copied under the lock and called after the lock is released, so the hook can call
  // these functions, which lock mu themselves.
  std::function<void(FakeInventoryRead)> hook;
  {
    Lock l(instance->mu);
    // The member pointer selects which of the four counters this read increments.
    ++(instance->*counter);
    hook = instance->onRead;
  }
  if (hook) hook(what);
}

}  // namespace

FakeSystemInventory& fakeSystemInventory() {
  return *instance;
}

// The lists are left unset, so after a reset the listings answer empty and processRuns answers
// false.
void resetFakeSystemInventory() {
  Lock l(instance->mu);
  instance->processes.reset();
  instance->services.reset();
  instance->processErr.reset();
  instance->serviceErr.reset();
  instance->onRead = nullptr;
  instance->processReads = instance->serviceReads = instance->serviceStateReads =
      instance->runQuestions = 0;
  instance->serviceConfigsAsked.clear();
}

int fakeInventoryReads() {
  Lock l(instance->mu);
  return instance->processReads + instance->serviceReads + instance->serviceStateReads +
         instance->runQuestions;
}

ProcessRecords listProcesses() {
  reading(FakeInventoryRead::processes, &FakeSystemInventory::processReads);
  Lock l(instance->mu);
  // A scripted error takes precedence over scripted rows, and an unset list reads as empty.
  if (instance->processErr) return {{}, instance->processErr};
  return {instance->processes.value_or(std::vector<ProcessRecord>{}), std::nullopt};
}

ServiceRecords listServices() {
  reading(FakeInventoryRead::services, &FakeSystemInventory::serviceReads);
  Lock l(instance->mu);
  if (instance->serviceErr) return {{}, instance->serviceErr};
  return {instance->services.value_or(std::vector<ServiceRecord>{}), std::nullopt};
}

ServiceRecords listServiceStates(const std::function<bool(std::string_view name)>& pathFor) {
  reading(FakeInventoryRead::serviceStates, &FakeSystemInventory::serviceStateReads);
  ServiceRecords out;
  {
    Lock l(instance->mu);
    if (instance->serviceErr) return {{}, instance->serviceErr};
    out.rows = instance->services.value_or(std::vector<ServiceRecord>{});
  }
  // What only the configuration tells is there for the services asked about, as Windows's.
  std::vector<std::string> asked;
  // Caption, start mode and description are cleared on every row. The path is kept only where
  // pathFor returns true, and a null pathFor clears every path.
  for (ServiceRecord& s : out.rows) {
    s.caption.clear();
    s.startMode.clear();
    s.description.clear();
    if (pathFor && pathFor(s.name))
      asked.push_back(s.name);
    else
      s.pathName.clear();
  }
  // The lock is taken again only after pathFor has run unlocked. The names it accepted are
  // appended to serviceConfigsAsked in row order.
  Lock l(instance->mu);
  instance->serviceConfigsAsked.insert(instance->serviceConfigsAsked.end(), asked.begin(),
                                       asked.end());
  return out;
}

// An empty name returns before the read is counted or the hook is called.
bool processRuns(std::string_view name) {
  if (name.empty()) return false;
  reading(FakeInventoryRead::processRuns, &FakeSystemInventory::runQuestions);
  Lock l(instance->mu);
  // An error or an unset list answers false. Rows with pid 0 never match, and the name must match
  // exactly, case included.
  if (instance->processErr || !instance->processes) return false;
  return std::any_of(instance->processes->begin(), instance->processes->end(),
                     [&](const ProcessRecord& p) { return p.pid != 0 && p.name == name; });
}

}  // namespace varnok::port
