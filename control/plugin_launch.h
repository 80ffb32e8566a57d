// Starting a plug-in's program or uninstaller from the command line stored for it: split into
// a program and one argument where that names a file; otherwise the command line is started
// as it stands, with the program Windows itself would take from it. Always directly, never
// through a shell, and in the program's own folder.
#pragma once

#include <string>
#include <string_view>

#include "port/error.h"
#include "port/launch.h"

namespace varnok {

struct pluginStart {
  bool attempted = false;       // false: the command line names no program to start
  Error err;                    // attempted, and no process was created
  port::ChildHandle child = 0;  // with keepChild, the running child; the caller releases it
  bool started() const { return attempted && !err; }
};

// Shown normally when visible, hidden otherwise; keepChild hands back the running child.
pluginStart startStoredCommand(std::string_view commandLine, bool visible, bool keepChild);

// The file that starting commandLine as it stands runs, found the way Windows looks for it: a
// quoted program is the text inside the quotes; otherwise the shortest blank-delimited
// beginning that names a file, ".exe" added to a name without an extension, a name without a
// folder looked up along the search path. Empty when none is found.
std::string commandLineProgram(std::string_view commandLine);

// The folder of a file's path, "C:\" for a file at the root; empty when it has none.
std::string folderOf(std::string_view path);

}  // namespace varnok
