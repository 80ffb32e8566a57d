#include "control/guard.h"

#include <algorithm>
#include <utility>

#include "control/plugin_launch.h"
#include "control/split_command.h"
#include "port/launch.h"
#include "port/paths.h"
#include "port/process_table.h"
#include "port/system.h"
#include "port/tcp_owner.h"
#include "services/browser_images.h"

namespace varnok {

namespace {

// Windows' core processes, for where no path is known: the system's own pseudo-processes and
// the programs of the Windows folder that run on every installation (and the tools a pass
// runs). Only Windows' own names: a plug-in's program is never called so.
constexpr std::string_view kWindowsCoreImages[] = {"System Idle Process",
                                                   "[System Process]",
                                                   "System",
                                                   "Secure System",
                                                   "Registry",
                                                   "Memory Compression",
                                                   "smss.exe",
                                                   "csrss.exe",
                                                   "wininit.exe",
                                                   "winlogon.exe",
                                                   "services.exe",
                                                   "lsass.exe",
                                                   "LsaIso.exe",
                                                   "svchost.exe",
                                                   "dwm.exe",
                                                   "explorer.exe",
                                                   "conhost.exe",
                                                   "dllhost.exe",
                                                   "WmiPrvSE.exe",
                                                   "msiexec.exe",
                                                   "fontdrvhost.exe",
                                                   "sihost.exe",
                                                   "taskhostw.exe",
                                                   "ctfmon.exe",
                                                   "spoolsv.exe",
                                                   "RuntimeBroker.exe",
                                                   "audiodg.exe",
                                                   "userinit.exe",
                                                   "rundll32.exe",
                                                   "TrustedInstaller.exe",
                                                   "TiWorker.exe",
                                                   "net.exe",
                                                   "net1.exe",
                                                   "taskkill.exe"};

// Windows' own programs and services that live outside the Windows folder: Defender's
// (C:\ProgramData\Microsoft\Windows Defender\Platform\<version>\, or Program Files).
constexpr std::string_view kDefenderImages[] = {
    "MsMpEng.exe", "NisSrv.exe",  "MpCmdRun.exe",      "MpDefenderCoreService.exe",
    "MsSense.exe", "SenseIR.exe", "SenseCncProxy.exe", "SecurityHealthService.exe"};
constexpr std::string_view kDefenderServices[] = {
    "WinDefend", "WdNisSvc", "Sense", "MDCoreSvc", "SecurityHealthService", "wscsvc"};

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](std::string_view n) { return sameImageName(n, name); });
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool startsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && sameImageName(s.substr(0, prefix.size()), prefix);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isDrive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// The segments after the root, resolved as Win32 path normalization does.
void appendSegments(std::string_view rest, std::vector<std::string_view>& segments) {
  size_t begin = 0;
  while (begin <= rest.size()) {
    size_t end = rest.find('\\', begin);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view seg = rest.substr(begin, end - begin);
    begin = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    // "name." is "name"; "..." stays a name.
    if (seg.size() >= 2 && seg.back() == '.' && seg[seg.size() - 2] != '.') seg.remove_suffix(1);
    segments.push_back(seg);
  }
}

// The path as "c:\seg\seg" (folded), with the forms that name the Windows folder expanded;
// empty when it is no absolute local path (a bare name, a network path).
std::string canonical(std::string_view windowsDir, std::string_view path) {
  std::string p;
  p.reserve(path.size());
  for (char c : path)
    if (c != '"') p += c == '/' ? '\\' : c;
  size_t b = 0, e = p.size();
  while (b < e && isBlank(p[b])) ++b;
  while (e > b && isBlank(p[e - 1])) --e;
  std::string_view s = std::string_view(p).substr(b, e - b);

  // Device and object-manager prefixes before a drive.
  for (std::string_view prefix : {"\\\\?\\", "\\??\\", "\\\\.\\"})
    if (startsWithFolded(s, prefix)) {
      s.remove_prefix(prefix.size());
      if (!isDrive(s)) return "";  // UNC\..., volume GUIDs, devices: not the Windows folder
      break;
    }
  std::string_view base;  // the folder that a relative form starts from, with its drive
  for (std::string_view prefix : {"%systemroot%\\", "%windir%\\", "\\systemroot\\"})
    if (startsWithFolded(s, prefix)) {
      s.remove_prefix(prefix.size());
      base = windowsDir;
      break;
    }
  if (base.empty()) {
    if (isDrive(s)) {
      base = s.substr(0, 2);
      s.remove_prefix(2);
      if (s.empty() || s[0] != '\\') return "";  // "C:x" is relative to a drive's current folder
    } else if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
      return "";  // a network path
    } else if (!s.empty() && s[0] == '\\') {
      base = windowsDir.substr(0, 2);  // on the system's drive
    } else if (s.find('\\') != std::string_view::npos) {
      base = windowsDir;  // "system32\...": the service manager's relative image paths
    } else {
      return "";  // a bare name
    }
  }
  if (!isDrive(base)) return "";

  std::vector<std::string_view> segments;
  segments.reserve(16);
  appendSegments(base.substr(2), segments);
  appendSegments(s, segments);
  // The last segment loses its trailing periods and blanks.
  while (!segments.empty()) {
    std::string_view& last = segments.back();
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.remove_suffix(1);
    if (!last.empty()) break;
    segments.pop_back();
  }
  std::string out;
  out.reserve(p.size() + windowsDir.size() + 2);
  out += lower(base[0]);
  out += ':';
  for (std::string_view seg : segments) {
    out += '\\';
    for (char c : seg) out += lower(c);
  }
  return out;
}

// True when the canonical path lies inside the canonical folder.
bool insideKey(std::string_view dir, std::string_view path) {
  return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '\\';
}

std::string_view fileName(std::string_view path) {
  size_t last = path.find_last_of("\\/");
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

bool hasFolder(std::string_view path) {
  return path.find_first_of("\\/") != std::string_view::npos;
}

std::string windowsKeyOf(const guardBasis& basis) {
  return basis.windowsKey.empty() ? canonical(basis.windowsDir, basis.windowsDir)
                                  : basis.windowsKey;
}

std::string selfKeyOf(const guardBasis& basis) {
  return basis.selfKey.empty() ? canonical(basis.windowsDir, basis.selfPath) : basis.selfKey;
}

bool createdBySelf(const guardBasis& basis, const processFacts& p) {
  if (basis.selfPid == 0 || p.parentPid != basis.selfPid || p.pid == basis.selfPid) return false;
  // A parent id names VARNOK only if the process is younger than VARNOK: an older one's parent
  // ended before VARNOK began and left its id to be reused.
  return p.created == 0 || basis.selfCreated == 0 || p.created >= basis.selfCreated;
}

// Windows' own by where its program lies (key: the path's canonical form, empty when it is
// no absolute path), or by its name where that is not known.
guardReason windowsByPlace(const guardBasis& basis, std::string_view name, std::string_view path,
                           std::string_view key) {
  if (listed(kDefenderImages, name) || listed(kDefenderImages, fileName(path)))
    return guardReason::windows;
  if (!basis.windowsDir.empty() && !key.empty())
    return insideKey(windowsKeyOf(basis), key) ? guardReason::windows : guardReason::none;
  return listed(kWindowsCoreImages, name) ? guardReason::windows : guardReason::none;
}

// The file that a start pass would start for commandLine: the split program where it is a
// file, otherwise what Windows takes from the whole line; empty when none.
std::string launchedProgram(std::string_view commandLine) {
  std::string program = splitCmdArgument(commandLine).first;
  if (program.empty()) return "";
  if (port::FoundProgram found = port::findProgram(program); !found.err) return found.path;
  return commandLineProgram(commandLine);
}

}  // namespace

const char* guardReasonText(guardReason r) {
  switch (r) {
    case guardReason::none:
      break;
    case guardReason::browser:
      return "browser";
    case guardReason::varnok:
      return "varnok";
    case guardReason::windows:
      return "windows";
  }
  return "";
}

bool insideWindowsFolder(std::string_view windowsDir, std::string_view path) {
  return insideKey(canonical(windowsDir, windowsDir), canonical(windowsDir, path));
}

std::string programText(std::string_view commandLine) {
  std::string s;
  for (char c : commandLine)
    if (c != '"') s += c;
  size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  s.erase(0, b);
  std::string f = folded(s);
  for (std::string_view ext : {".exe", ".com"}) {
    for (size_t at = f.find(ext); at != std::string::npos; at = f.find(ext, at + 1)) {
      size_t end = at + ext.size();
      if (end == f.size() || isBlank(f[end])) return s.substr(0, end);
    }
  }
  size_t blank = s.find_first_of(" \t");
  return blank == std::string::npos ? s : s.substr(0, blank);
}

guardBasis currentGuardBasis() {
  guardBasis basis;
  port::PathResult system = port::systemDirectory();
  if (!system.err) {
    std::string dir = system.path;
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    size_t last = dir.find_last_of("\\/");
    if (last != std::string::npos && last > 2) basis.windowsDir = dir.substr(0, last);
  }
  basis.selfPid = port::currentProcessId();
  port::PathResult self = port::exePath();
  if (!self.err) basis.selfPath = self.path;
  basis.windowsKey = canonical(basis.windowsDir, basis.windowsDir);
  basis.selfKey = canonical(basis.windowsDir, basis.selfPath);
  return basis;
}

guardReason processGuard(const guardBasis& basis, const processFacts& p, guardUse use) {
  if (isBrowserImage(p.name) || (!p.path.empty() && isBrowserImage(fileName(p.path))))
    return guardReason::browser;
  if (basis.selfPid != 0 && p.pid == basis.selfPid) return guardReason::varnok;
  std::string_view selfImage = fileName(basis.selfPath);
  if (!selfImage.empty() && (sameImageName(p.name, selfImage) ||
                             (!p.path.empty() && sameImageName(fileName(p.path), selfImage))))
    return guardReason::varnok;
  std::string key = p.path.empty() ? "" : canonical(basis.windowsDir, p.path);
  if (!key.empty() && key == selfKeyOf(basis)) return guardReason::varnok;
  if (guardReason r = windowsByPlace(basis, p.name, p.path, key); r != guardReason::none) return r;
  return use == guardUse::capture && createdBySelf(basis, p) ? guardReason::varnok
                                                             : guardReason::none;
}

guardReason serviceGuard(const guardBasis& basis, std::string_view name,
                         std::string_view commandLine) {
  if (listed(kDefenderServices, name)) return guardReason::windows;
  std::string program = programText(commandLine);
  // The service manager hands out an image path stored as REG_EXPAND_SZ as it is stored
  // ("%ProgramFiles%\Vendor\svc.exe"); read as written it would be a path under the Windows
  // folder. The Windows folder's own references are read against the basis below.
  if (program.find('%') != std::string::npos && !startsWithFolded(program, "%systemroot%\\") &&
      !startsWithFolded(program, "%windir%\\")) {
    port::PathResult expanded = port::expandEnvironment(program);
    if (!expanded.err) program = expanded.path;
  }
  return windowsByPlace(basis, fileName(program), program, canonical(basis.windowsDir, program));
}

guardScope scopeOf(const std::vector<oneTarget>& targets) {
  guardScope scope;
  scope.everything = false;
  for (const oneTarget& t : targets) {
    if (t.Process)
      for (const Win32_Process& p : *t.Process) scope.processNames.insert(folded(p.Name));
    for (const OptList<Win32_Service>* list : {&t.Service, &t.NsService})
      if (*list)
        for (const Win32_Service& s : **list) scope.serviceNames.insert(s.Name);
  }
  return scope;
}

guardScope scopeOf(const OptList<oneTarget>& targets) {
  return targets ? scopeOf(*targets) : scopeOf(std::vector<oneTarget>{});
}

std::function<bool(std::string_view image)> tableAskFor(const guardScope& scope) {
  port::PathResult self = port::exePath();
  std::string selfImage(self.err ? "" : fileName(self.path));
  if (scope.everything) return {};
  return [scope, selfImage](std::string_view image) {
    return scope.processNames.count(folded(image)) != 0 ||
           (!selfImage.empty() && sameImageName(image, selfImage));
  };
}

guardView judgeLive(const std::vector<Win32_Process>& processes,
                    const std::vector<Win32_Service>& services, const guardScope& scope) {
  // A failed read: names alone decide.
  return judgeLive(processes, services, port::processTable(tableAskFor(scope)), scope);
}

guardView judgeLive(const std::vector<Win32_Process>& processes,
                    const std::vector<Win32_Service>& services, const port::ProcessTable& table,
                    const guardScope& scope) {
  guardView view;
  view.basis = currentGuardBasis();
  auto inScope = [&](std::string_view image) {
    return scope.everything || scope.processNames.count(folded(image)) != 0;
  };
  std::unordered_map<uint32_t, const port::ProcessEntry*> byPid;
  for (const port::ProcessEntry& row : table.rows) {
    byPid.emplace(row.pid, &row);
    if (row.pid == view.basis.selfPid) view.basis.selfCreated = row.created;
  }
  auto note = [&](const processFacts& f) {
    if (!inScope(f.name)) return;
    guardReason r = processGuard(view.basis, f, guardUse::pass);
    if (r != guardReason::none) view.guardedNames.emplace(folded(f.name), r);
  };
  view.processes.reserve(processes.size());
  for (const Win32_Process& p : processes) {
    processFacts f;
    f.name = p.Name;
    f.pid = p.ProcessId;
    auto row = byPid.find(p.ProcessId);
    if (row != byPid.end() && sameImageName(row->second->image, p.Name)) {
      f.path = row->second->path;
      f.parentPid = row->second->parentPid;
      f.created = row->second->created;
    }
    note(f);
    view.processes.push_back(std::move(f));
  }
  // Processes that the inventory missed (started since) would be ended by name all the same.
  for (const port::ProcessEntry& row : table.rows)
    note({row.image, row.path, row.pid, row.parentPid, row.created});

  for (const Win32_Service& s : services) {
    if (!scope.everything && !scope.serviceNames.count(s.Name)) continue;
    std::string_view program = s.PathName;
    if (program.empty() && s.ProcessId != 0) {
      // Its process's program stands in, where the table has it.
      auto row = byPid.find(s.ProcessId);
      if (row != byPid.end()) program = row->second->path;
    }
    view.services.emplace(s.Name, serviceGuard(view.basis, s.Name, program));
  }
  return view;
}

guardReason liveProcessGuard(const guardView& view, std::string_view name) {
  auto it = view.guardedNames.find(folded(name));
  return it == view.guardedNames.end() ? guardReason::none : it->second;
}

guardReason processEntryGuard(const guardView& view, const Win32_Process& entry, bool findFile) {
  if (guardReason r = liveProcessGuard(view, entry.Name); r != guardReason::none) return r;
  processFacts stored;
  stored.name = entry.Name;
  std::string text = programText(entry.CommandLine);
  if (hasFolder(text)) stored.path = text;
  if (guardReason r = processGuard(view.basis, stored, guardUse::pass); r != guardReason::none)
    return r;
  // What a start pass would start, found as it finds it (along the search path, too).
  if (!findFile && hasFolder(text)) return guardReason::none;
  std::string launched = launchedProgram(entry.CommandLine);
  if (launched.empty()) return guardReason::none;
  processFacts file;
  file.name = std::string(fileName(launched));
  file.path = launched;
  return processGuard(view.basis, file, guardUse::pass);
}

guardReason serviceEntryGuard(const guardView& view, const Win32_Service& entry) {
  auto live = view.services.find(entry.Name);
  if (live != view.services.end()) return live->second;
  return serviceGuard(view.basis, entry.Name, entry.PathName);
}

}  // namespace varnok
