// How much memory a running process uses now: its working set, the physical memory that
// Windows has given it at this moment (what Task Manager shows as its memory). Asked of the
// process itself, one call apiece, only when asked: nothing is read in the background.
#pragma once

#include <cstdint>

#include "port/error.h"

namespace varnok::port {

struct WorkingSet {
  uint64_t bytes = 0;  // 0 whenever err is set: a process that cannot be asked gives no figure
  Error err;
};

// The working set of the process with this id, opened with the least access that answers it;
// an error when it cannot be opened (access denied, a protected process, it ended) or asked.
WorkingSet processWorkingSet(uint32_t pid);

}  // namespace varnok::port
