// Starting child processes with a hidden window, with or without waiting for them.
#pragma once

#include <cstdint>
#include <string>

#include "port/error.h"

namespace varnok::port {

// A program name without a directory part is looked up along the search path; a name with a
// directory part is returned unchanged when the file exists.
struct FoundProgram {
  std::string path;
  Error err;
};
FoundProgram findProgram(const std::string& program);

// Creates the child directly (no shell) from the resolved program path and the complete
// command line, with its window hidden, the null device as standard input and outputs, and
// the parent's environment and current directory. With wait set, returns after the child
// ended, with its exit code.
struct LaunchResult {
  Error err;  // the child could not be created, or waiting failed
  uint32_t exitCode = 0;
};
LaunchResult launchHidden(const std::string& programPath, const std::string& commandLine,
                          bool wait);

}  // namespace varnok::port
