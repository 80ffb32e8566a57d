// Process-level facts and actions: paths, the current directory, the named mutex, the
// environment and ending the process. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>

#include "port/error.h"

namespace varnok::port {

struct PathResult {
  std::string path;
  Error err;
};

PathResult exePath();     // full path of the running executable
PathResult currentDir();  // the current directory, without a trailing separator
Error setCurrentDir(const std::string& dir);
PathResult systemDirectory();  // e.g. C:\Windows\system32

// Creates (or opens) the named mutex, not initially owned; its handle is never closed.
struct MutexResult {
  bool alreadyExisted = false;  // the system reported ERROR_ALREADY_EXISTS
  Error err;                    // any other failure
};
MutexResult createNamedMutex(const std::string& name);

std::optional<std::string> getEnv(const std::string& name);

// Writes one line to standard output (invisible in the GUI build unless redirected).
void printLine(const std::string& line);

// Ends the process at once with the status; concurrent tasks are cut off.
[[noreturn]] void exitProcess(int status);

}  // namespace varnok::port
