// The unit tests' Task Scheduler: the registered tasks by name with their XML and scripted
// failures. It refuses the task names that Windows' Task Scheduler refuses.
#pragma once

#include <map>
#include <string>

#include "port/error.h"
#include "port/locking.h"

namespace varnok::port {

struct FakeTaskScheduler {
  recursiveMutex mu;
  std::map<std::string, std::string> tasks VARNOK_GUARDED_BY(mu);  // name -> XML definition
  Error registerErr VARNOK_GUARDED_BY(mu);
  Error deleteErr VARNOK_GUARDED_BY(mu);
};

FakeTaskScheduler& fakeTaskScheduler();
void resetFakeTaskScheduler();  // also done by resetFakeOs

}  // namespace varnok::port
