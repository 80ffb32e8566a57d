// In-memory implementation of process_memory.h (see fake_process_memory.h).
#include "port/fake/fake_process_memory.h"

#include "port/process_memory.h"

namespace varnok::port {

namespace {
FakeProcessMemory* instance = new FakeProcessMemory;  // never destroyed: tasks may use it
}  // namespace

FakeProcessMemory& fakeProcessMemory() {
  return *instance;
}

void resetFakeProcessMemory() {
  mutexLock l(instance->mu);
  instance->workingSets.clear();
  instance->reads = 0;
}

WorkingSet processWorkingSet(uint32_t pid) {
  mutexLock l(instance->mu);
  ++instance->reads;
  auto it = instance->workingSets.find(pid);
  if (it == instance->workingSets.end()) return {0, "OpenProcess: access denied"};
  return {it->second, std::nullopt};
}

}  // namespace varnok::port
