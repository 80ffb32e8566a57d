// In-memory stand-in for the working-set reads of process_memory.h, used by the host build and
// the unit tests. Tests script each process's working set by its id; a process not scripted
// cannot be opened, as one that ended or that refuses access. Every member is guarded by mu.
#pragma once

#include <cstdint>
#include <map>

#include "port/locking.h"

namespace varnok::port {

struct FakeProcessMemory {
  mutex mu;
  std::map<uint32_t, uint64_t> workingSets VARNOK_GUARDED_BY(mu);  // bytes, by process id
  int reads VARNOK_GUARDED_BY(mu) = 0;                             // processWorkingSet calls so far
};

FakeProcessMemory& fakeProcessMemory();
void resetFakeProcessMemory();  // also done by resetFakeOs

}  // namespace varnok::port
