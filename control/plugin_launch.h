// Starting a plug-in's program or uninstaller from the command line stored for it: split into
// a program and one argument where that names a file; otherwise the command line is started
// as it stands, with the program Windows itself would take from it. Always directly, never
// through a shell, and in the program's own folder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "port/launch.h"

namespace varnok {

struct pluginStart {
  bool attempted = false;       // false: the command line names no program to start
  Error err;                    // attempted, and no process was created
  port::ChildHandle child = 0;  // with keepChild, the running child; the caller releases it
  bool started() const { return attempted && !err; }
};

// Whose token a stored command line runs with. A plug-in's own programs are the user's: they
// run as the user at the desktop, unelevated, as when they start at logon or from their site,
// and are not started when the session has no shell. Uninstallers come from the machine's
// Uninstall list, which only administrators can write, and run with VARNOK's token.
enum class startAs { desktopUser, varnok };

// Shown normally when visible, hidden otherwise; keepChild hands back the running child.
pluginStart startStoredCommand(std::string_view commandLine, bool visible, bool keepChild,
                               startAs as);

// The file that starting commandLine as it stands runs, found the way Windows looks for it: a
// quoted program is the text inside the quotes; otherwise the shortest blank-delimited
// beginning that names a file, ".exe" added to a name without an extension, a name without a
// folder looked up along the search path. Empty when none is found.
std::string commandLineProgram(std::string_view commandLine);

// The processes of VARNOK's own Windows session, by each of names, whose image name is that
// name ignoring letter case (as Windows compares image names): what a stop pass may end. Other
// sessions' are other users' (or services'), and VARNOK itself is never among them. One read
// of the process table; an error, and none, when the table or VARNOK's own session cannot be
// read. A process whose session cannot be asked (it ended meanwhile) is left out.
struct sessionProcesses {
  std::map<std::string, std::vector<uint32_t>> byName;  // every name, with an empty list too
  Error err;
};
sessionProcesses ownSessionProcesses(const std::set<std::string>& names);

// The folder of a file's path, "C:\" for a file at the root; empty when it has none.
std::string folderOf(std::string_view path);

}  // namespace varnok
