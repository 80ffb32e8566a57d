// The unit tests' Task Scheduler: the registered tasks by name with their XML and scripted
// failures. It refuses the task names that Windows' Task Scheduler refuses.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "port/error.h"

namespace varnok::port {

struct FakeTaskScheduler {
  std::recursive_mutex mu;
  std::map<std::string, std::string> tasks;  // name -> XML definition
  Error registerErr;
  Error deleteErr;
};

FakeTaskScheduler& fakeTaskScheduler();
void resetFakeTaskScheduler();  // also done by resetFakeOs

}  // namespace varnok::port
