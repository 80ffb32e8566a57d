// The unit tests' Task Scheduler: the registered tasks by name with their XML, the user the
// program runs as, and scripted failures.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "port/error.h"

namespace varnok::port {

struct FakeTaskScheduler {
  std::recursive_mutex mu;
  std::map<std::string, std::string> tasks;  // name -> XML definition
  std::optional<std::string> userId = "VARNOK-PC\\user";
  Error registerErr;
  Error deleteErr;
};

FakeTaskScheduler& fakeTaskScheduler();
void resetFakeTaskScheduler();  // also done by resetFakeOs

}  // namespace varnok::port
