/*
 * Starts a plug-in's stored command line directly, and finds the processes of VARNOK's own session
 * by image name. startStoredCommand first splits the line with splitCmdArgument. When the program
 * half names a file, it runs that program with at most one argument. Otherwise commandLineProgram
 * finds the file Windows would take from the whole line, and the line is passed as it stands. In
 * both cases folderOf gives the working folder from the found path. ownSessionProcesses reads the
 * process table once and matches names without regard to case through folded.
 */
#include "control/plugin_launch.h"

#include <vector>

#include "control/split_command.h"
#include "port/process_table.h"
#include "port/tcp_owner.h"
#include "services/shell.h"

namespace varnok {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A name whose last element has no dot gets ".exe", as Windows adds it.
std::string withExtension(std::string_view name) {
  // Only the last element is checked, so a dot in a folder name does not count: "C:\a.b\tool"
  // becomes "C:\a.b\tool.exe", while "tool.cmd" is left as it is.
  size_t last = name.find_last_of("\\/");
  std::string_view element = last == std::string_view::npos ? name : name.substr(last + 1);
  std::string out(name);
  if (element.find('.') == std::string_view::npos) out += ".exe";
  return out;
}

std::string existing(std::string_view candidate) {
  // An empty prefix never names a file, so the loop in commandLineProgram can try the zero-length
  // start of the line safely.
  if (candidate.empty()) return "";
  port::FoundProgram found = port::findProgram(withExtension(candidate));
  return found.err ? "" : found.path;
}

std::string folded(std::string_view s) {
  std::string out(s);
  // Only ASCII A to Z are lowered; every other byte is compared as it stands.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

sessionProcesses ownSessionProcesses(const std::set<std::string>& names) {
  sessionProcesses out;
  std::map<std::string, std::string> byFolded;  // folded name -> the name asked for
  for (const std::string& name : names) {
    out.byName[name];
    // emplace keeps the first name of each folded spelling, so of "Abc" and "abc" only "Abc"
    // receives the matching pids.
    byFolded.emplace(folded(name), name);
  }
  if (names.empty()) return out;
  const uint32_t self = port::currentProcessId();
  port::SessionId own = port::processSession(self);
  // Error returns drop the entries made above, so byName is empty whenever err is set.
  if (own.err) return {{}, "VARNOK's session: " + *own.err};
  // Neither paths nor creation times are needed: no call into any process.
  port::ProcessTable table = port::processTable([](std::string_view) { return false; });
  if (table.err) return {{}, table.err};
  for (const port::ProcessEntry& row : table.rows) {
    auto it = byFolded.find(folded(row.image));
    if (it == byFolded.end() || row.pid == self || row.pid == 0) continue;
    port::SessionId session = port::processSession(row.pid);
    if (session.err || session.session != own.session) continue;
    out.byName[it->second].push_back(row.pid);
  }
  return out;
}

std::string commandLineProgram(std::string_view commandLine) {
  size_t begin = 0;
  while (begin < commandLine.size() && isBlank(commandLine[begin])) ++begin;
  std::string_view s = commandLine.substr(begin);
  // A quoted program is the text up to the closing quote, or to the end of the line when there is
  // none: "\"C:\P F\x.exe\" /s" gives C:\P F\x.exe.
  if (!s.empty() && s[0] == '"') {
    size_t close = s.find('"', 1);
    return existing(
        s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  // i reaches s.size() so that the whole line is tried last. For "C:\Program Files\a b.exe -x",
  // the tries are "C:\Program", then "C:\Program Files\a", then "C:\Program Files\a b.exe".
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && !isBlank(s[i])) continue;
    if (std::string found = existing(s.substr(0, i)); !found.empty()) return found;
  }
  return "";
}

std::string folderOf(std::string_view path) {
  size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos) return "";
  std::string folder(path.substr(0, last));
  // "C:\x.exe" leaves "C:", which gets its separator back as "C:\"; "\x.exe" leaves "", which
  // becomes "\".
  if (folder.empty() || folder.back() == ':') folder += path[last];  // the root itself
  return folder;
}

pluginStart startStoredCommand(std::string_view commandLine, bool visible, bool keepChild,
                               startAs as) {
  pluginStart out;
  auto [program, argument] = splitCmdArgument(commandLine);
  // Nothing to start: attempted stays false and err stays empty.
  if (program.empty()) return out;
  out.attempted = true;

  port::LaunchOptions options;
  options.visible = visible;
  options.keepChild = keepChild;
  options.asDesktopUser = as == startAs::desktopUser;
  childStart started;
  if (port::FoundProgram found = port::findProgram(program); !found.err) {
    options.workingDir = folderOf(found.path);
    std::vector<std::string> args;
    if (!argument.empty()) args.push_back(argument);
    started = execChildStart(program, args, options);
  } else {
    // Switches with a slash, dotted arguments, quoted paths, programs on the search path:
    // the split names no file, so the whole line goes to the system as Windows would run it.
    std::string whole = commandLineProgram(commandLine);
    if (whole.empty()) {
      out.err = "program not found: " + std::string(commandLine);
      return out;
    }
    options.workingDir = folderOf(whole);
    started = execCommandLineStart(std::string(commandLine), options);
  }
  out.err = started.err;
  out.child = started.child;
  return out;
}

}  // namespace varnok
