// Starting child processes directly (never through a shell), hidden or shown, with or without
// waiting for them, and keeping track of a child that was left running.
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

// A child that was left running; 0 is none. Release it with releaseChild.
using ChildHandle = uintptr_t;

struct LaunchOptions {
  bool wait = false;       // return after the child ended, with its exit code
  bool visible = false;    // a normal window instead of a hidden one
  std::string workingDir;  // empty: this process's current directory
  bool keepChild = false;  // without wait: hand back a handle to the running child
  // Run as the user at the desktop, with the token of the session's shell (see desktop_user.h)
  // instead of VARNOK's own, and with that user's environment: what is the user's own (their
  // browser, a plug-in's program) then runs unelevated, as it does when the user starts it.
  // An error, and nothing started, when the session has no shell to take the token from.
  // Otherwise the child runs with VARNOK's token and inherits VARNOK's environment.
  bool asDesktopUser = false;
};

struct LaunchResult {
  Error err;  // the child could not be created, or waiting failed
  uint32_t exitCode = 0;
  ChildHandle child = 0;  // with keepChild, when the child was created
};

// Creates the child from the resolved program path and the complete command line, with the
// null device as standard input and outputs. An empty
// programPath leaves the choice of program to the system, which takes it from the command
// line as it does for any command line it runs (quoted or not, found along the search path).
LaunchResult launchChild(const std::string& programPath, const std::string& commandLine,
                         const LaunchOptions& options);

// launchChild with a hidden window in the current directory.
LaunchResult launchHidden(const std::string& programPath, const std::string& commandLine,
                          bool wait);

// Whether the child, or any process it started in turn, still runs. A process that the child
// started with CREATE_BREAKAWAY_FROM_JOB (which the child may do) is not counted: it has left
// what is followed.
bool childRunning(ChildHandle child);
void releaseChild(ChildHandle child);

}  // namespace varnok::port
