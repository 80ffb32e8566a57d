// What is never a site's plug-in, whatever a capture found or a profile lists: the user's web
// browsers, VARNOK itself, and Windows' own programs and services. A pass that ended one of
// these would end the user's browser or a part of Windows (a stop pass ends the processes of a
// name), so passes skip them, captures leave them out and the admin API marks them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "port/process_table.h"
#include "store/records.h"

namespace varnok {

enum class guardReason { none, browser, varnok, windows };

// "", "browser", "varnok", "windows": the texts of the API's replies and of the trace.
const char* guardReasonText(guardReason r);

// What of this PC the rule compares with.
struct guardBasis {
  std::string windowsDir;    // the Windows folder (C:\Windows); empty when the system did not say
  uint32_t selfPid = 0;      // VARNOK's own process
  std::string selfPath;      // and its executable
  uint64_t selfCreated = 0;  // when VARNOK's process was created; 0 when unknown
  // The two paths in the form the rule compares, made once by currentGuardBasis; made on each
  // call where they are left empty.
  std::string windowsKey, selfKey;
};

// This PC's: the Windows folder is the parent of the system directory; the creation time is
// taken from the process table's row of VARNOK's own process.
guardBasis currentGuardBasis();

// One process as the rule sees it. Empty or zero fields are unknown.
struct processFacts {
  std::string name;  // the image name
  std::string path;  // the executable's full path
  uint32_t pid = 0;
  uint32_t parentPid = 0;
  uint64_t created = 0;
};

// Who asks. A capture also leaves out what VARNOK itself started (other sites' plug-ins that a
// start pass relaunched, the tools a pass runs); a pass must still be able to end those.
enum class guardUse { capture, pass };

// In this order: a browser by its image name (or its executable's); VARNOK by its process, its
// image name or its executable; Windows' own: Defender's programs by name, wherever they lie,
// and otherwise a program inside the Windows folder, or, where no path is known, one of
// Windows' core image names; and for a capture, VARNOK again for any other process that
// VARNOK's process created.
guardReason processGuard(const guardBasis& basis, const processFacts& p, guardUse use);

// A service, by its name and its program's command line (its PathName, quoted or not): Windows'
// own when Defender's, when its program lies inside the Windows folder (every service that
// svchost.exe hosts among them), or, where the command line names no folder, when its program
// is one of Windows' core image names.
guardReason serviceGuard(const guardBasis& basis, std::string_view name,
                         std::string_view commandLine);

// True when path names something inside the Windows folder windowsDir, both compared as
// Windows compares paths: letter case and "/" or "\" alike, "." and ".." resolved, a segment's
// one trailing period and the last segment's trailing periods and blanks dropped, and the
// forms "\\?\C:\...", "\??\C:\...", "%SystemRoot%\...", "%windir%\...", "\SystemRoot\..."
// (these three the Windows folder), a relative "system32\..." (inside the Windows folder, as
// the service manager takes it) and "\..." (on the Windows folder's drive). The folder itself
// is not inside it, nor is a folder whose name only begins like it (C:\Windows.old).
bool insideWindowsFolder(std::string_view windowsDir, std::string_view path);

// The program of a command line by its text alone: up to the first ".exe" or ".com" that ends a
// word, otherwise up to the first blank. Quotes are ignored.
std::string programText(std::string_view commandLine);

// The live machine judged once, for one pass or one request.
struct guardView {
  guardBasis basis;
  // One per process of the inventory, in its order, with the process table's facts where its
  // row has the same process id and image name.
  std::vector<processFacts> processes;
  // Every image name (letters folded to lower case) of which some live process is guarded by
  // the pass rule, with the first reason found: the inventory's and the table's processes.
  std::unordered_map<std::string, guardReason> guardedNames;
  // Every live service by its exact Name, with its reason (none included).
  std::unordered_map<std::string, guardReason> services;
};

// What a judgement of the live machine is for: everything (a capture's snapshot), or only the
// processes and services of the names that some profiles list, which is all that a pass or a
// list of profiles looks up, and spares asking every other process for its path.
struct guardScope {
  bool everything = true;
  std::unordered_set<std::string> processNames;  // letters folded to lower case
  std::unordered_set<std::string> serviceNames;  // exactly as listed
};
guardScope scopeOf(const OptList<oneTarget>& targets);
guardScope scopeOf(const std::vector<oneTarget>& targets);

// Reads the process table and this PC's basis once, and judges the live processes and services
// within scope (guardedNames and services hold those only; processes lists every process of
// the inventory, with the table's facts for those within scope).
guardView judgeLive(const std::vector<Win32_Process>& processes,
                    const std::vector<Win32_Service>& services, const guardScope& scope = {});

// The same over a process table already read, by whom the processes were listed from the same
// walk (a pass): the table needs the facts of the rows that tableAskFor(scope) takes.
guardView judgeLive(const std::vector<Win32_Process>& processes,
                    const std::vector<Win32_Service>& services, const port::ProcessTable& table,
                    const guardScope& scope);

// The rows of the process table a judgement within scope asks for their paths and creation
// times: the image names within scope, and VARNOK's own (its process's creation time).
std::function<bool(std::string_view image)> tableAskFor(const guardScope& scope);

// The reason of some live process whose image name is name ignoring letter case, as a stop pass
// matches it; none when no such process is guarded (or none runs).
guardReason liveProcessGuard(const guardView& view, std::string_view name);

// A profile's program entry as passes treat it: guarded when a live process of its name is;
// otherwise judged from the entry itself: its name and the program that its stored command
// line starts by its text, and, for a command line whose program names no folder, the file
// found along the search path. With findFile, the file that a start pass would start is looked
// up whatever the command line (what a pass does before it starts one; file-system look-ups
// that a list shown every few seconds does without).
guardReason processEntryGuard(const guardView& view, const Win32_Process& entry,
                              bool findFile = false);

// A profile's service entry: the live service of that Name (exactly, as passes match it)
// decides; a name that no live service has is judged from the stored PathName.
guardReason serviceEntryGuard(const guardView& view, const Win32_Service& entry);

}  // namespace varnok
