#include "control/plugin_launch.h"

#include <vector>

#include "control/split_command.h"
#include "services/shell.h"

namespace varnok {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A name whose last element has no dot gets ".exe", as Windows adds it.
std::string withExtension(std::string_view name) {
  size_t last = name.find_last_of("\\/");
  std::string_view element = last == std::string_view::npos ? name : name.substr(last + 1);
  std::string out(name);
  if (element.find('.') == std::string_view::npos) out += ".exe";
  return out;
}

std::string existing(std::string_view candidate) {
  if (candidate.empty()) return "";
  port::FoundProgram found = port::findProgram(withExtension(candidate));
  return found.err ? "" : found.path;
}

}  // namespace

std::string commandLineProgram(std::string_view commandLine) {
  size_t begin = 0;
  while (begin < commandLine.size() && isBlank(commandLine[begin])) ++begin;
  std::string_view s = commandLine.substr(begin);
  if (!s.empty() && s[0] == '"') {
    size_t close = s.find('"', 1);
    return existing(
        s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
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
  if (folder.empty() || folder.back() == ':') folder += path[last];  // the root itself
  return folder;
}

pluginStart startStoredCommand(std::string_view commandLine, bool visible, bool keepChild) {
  pluginStart out;
  auto [program, argument] = splitCmdArgument(commandLine);
  if (program.empty()) return out;
  out.attempted = true;

  port::LaunchOptions options;
  options.visible = visible;
  options.keepChild = keepChild;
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
