// Ending processes by their identifier, each only while it still runs the image it was found
// with (an identifier can be reused once its process ended).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "port/error.h"

namespace varnok::port {

struct ProcessToEnd {
  uint32_t pid = 0;
  std::string image;  // the executable's file name, compared without regard to letter case
};

// Terminates every process (OpenProcess with PROCESS_TERMINATE, TerminateProcess) and waits,
// at most bound in all, until each has ended. One error per process, in order: empty when it
// ended (or had ended already); otherwise why it may still run (access denied, another image
// under that identifier now, not gone at the bound).
std::vector<Error> endProcesses(const std::vector<ProcessToEnd>& processes,
                                std::chrono::milliseconds bound);

}  // namespace varnok::port
