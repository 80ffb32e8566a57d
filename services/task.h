// Tasks that run on a thread of their own and that nobody waits for: connections, browser
// registrations, the start-up tasks. On Windows their threads are not detached but joined once
// they have finished, by the next start: MinGW's detached threads, created as fast as a busy
// server creates them, crash the process under Wine in the new thread's start-up.
#pragma once

#include <functional>

#include "port/error.h"

namespace varnok {

// Runs body on a new thread; an exception that body throws ends the task quietly. The error
// when no thread could be created (body has not run and will not).
[[nodiscard]] Error startTask(std::function<void()> body);

}  // namespace varnok
