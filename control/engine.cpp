#include "control/engine.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "control/guard.h"
#include "control/inventory.h"
#include "control/plugin_launch.h"
#include "control/uninstall.h"
#include "services/locking.h"
#include "services/notice_texts.h"
#include "services/shell.h"
#include "services/trace.h"
#include "store/config.h"

namespace varnok {

namespace {

// Calls f for every entry of the chosen list of every profile, in profile order, then entry
// order.
template <typename Record, typename F>
void forEachEntry(const OptList<oneTarget>& targets, OptList<Record> oneTarget::*list, F f) {
  if (!targets) return;
  for (const oneTarget& t : *targets) {
    if (!(t.*list)) continue;
    for (const Record& r : *(t.*list)) f(r);
  }
}

const Win32_Process* findProcess(const std::vector<Win32_Process>& live, const std::string& name) {
  for (const Win32_Process& p : live)
    if (p.Name == name) return &p;
  return nullptr;
}

const Win32_Service* findService(const std::vector<Win32_Service>& live, const std::string& name) {
  for (const Win32_Service& s : live)
    if (s.Name == name) return &s;
  return nullptr;
}

bool runsStoppable(const std::vector<Win32_Service>& live, const std::string& name) {
  for (const Win32_Service& s : live)
    if (s.Name == name && s.AcceptStop) return true;
  return false;
}

// Uninstallers that stop passes started, by the name of the service each is to remove, so that
// a later pass does not open a second wizard while the first is still open. Process-wide:
// passes run on many tasks. Guarded by uninstallersMu, which a removal step holds throughout.
mutex uninstallersMu;
std::map<std::string, port::ChildHandle> uninstallers VARNOK_GUARDED_BY(uninstallersMu);

// Whether the uninstaller started for the service still runs; forgets one that ended.
bool uninstallerRuns(const std::string& service) VARNOK_REQUIRES(uninstallersMu) {
  auto it = uninstallers.find(service);
  if (it == uninstallers.end()) return false;
  if (port::childRunning(it->second)) return true;
  port::releaseChild(it->second);
  uninstallers.erase(it);
  return false;
}

// What a pass left alone because it is never a plug-in, by kind and name, for the trace.
struct skippedEntries {
  std::map<std::string, guardReason> programs, services, removals;
  bool empty() const { return programs.empty() && services.empty() && removals.empty(); }
};

std::string listed(const std::map<std::string, guardReason>& entries) {
  std::string out;
  for (const auto& [name, why] : entries) {
    if (!out.empty()) out += ',';
    out += name + ":" + guardReasonText(why);
  }
  return out;
}

// One trace line per pass that left anything alone.
void traceSkipped(const char* pass, const skippedEntries& skipped) {
  if (skipped.empty()) return;
  std::string programs = listed(skipped.programs), services = listed(skipped.services),
              removals = listed(skipped.removals);
  traceEvent(
      "guarded",
      {{"pass", pass}, {"programs", programs}, {"services", services}, {"removals", removals}});
}

std::string format(const char* pattern, int a, int b, int c = 0) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, a, b, c);
  return buf;
}

}  // namespace

passCounts runStopPass(const OptList<oneTarget>& targets) {
  std::vector<Win32_Process> procs = getCurrProcess().list;
  std::vector<Win32_Service> svcs = getCurrService().list;

  // Browsers, VARNOK and Windows' own are never ended, stopped or removed, whatever a profile
  // lists: TASKKILL ends every process of a name, so one guarded process keeps its name out.
  guardView guards = judgeLive(procs, svcs, scopeOf(targets));
  skippedEntries skipped;

  std::set<std::string> procMap, svcMap;
  std::map<std::string, std::string> nsSvcMap;  // name -> the live service's program path
  forEachEntry(targets, &oneTarget::Process, [&](const Win32_Process& p) {
    if (!findProcess(procs, p.Name)) return;
    if (guardReason why = liveProcessGuard(guards, p.Name); why != guardReason::none) {
      skipped.programs.emplace(p.Name, why);
      return;
    }
    procMap.insert(p.Name);
  });
  forEachEntry(targets, &oneTarget::Service, [&](const Win32_Service& s) {
    const Win32_Service* live = findService(svcs, s.Name);
    if (!live || !live->AcceptStop) return;
    if (guardReason why = serviceEntryGuard(guards, s); why != guardReason::none) {
      skipped.services.emplace(s.Name, why);
      return;
    }
    svcMap.insert(s.Name);
  });
  forEachEntry(targets, &oneTarget::NsService, [&](const Win32_Service& s) {
    const Win32_Service* live = findService(svcs, s.Name);
    if (!live || live->AcceptStop) return;
    if (guardReason why = serviceEntryGuard(guards, s); why != guardReason::none) {
      skipped.removals.emplace(s.Name, why);
      return;
    }
    nsSvcMap.emplace(s.Name, live->PathName);
  });
  traceSkipped("stop", skipped);

  int programs = 0, services = 0, removals = 0;
  if (appConfig.RemoveNSSvc && !nsSvcMap.empty()) {
    uninstallList entries = getUninstallList();
    if (!entries.err) {
      mutexLock l(uninstallersMu);
      for (const auto& [name, path] : nsSvcMap) {
        std::string uninstall = getUninstallString(entries.list, path);
        if (uninstall.empty() || uninstallerRuns(name)) continue;
        // Uninstallers are wizards: shown, and followed until they are closed.
        pluginStart started = startStoredCommand(uninstall, true, true, startAs::varnok);
        if (!started.started()) continue;
        if (started.child) uninstallers[name] = started.child;
        ++removals;
      }
    }
  }

  const std::string net = systemToolPath("net.exe");
  for (const std::string& name : svcMap) {
    execCommandRun(net, {"stop", name});
    ++services;
  }
  // Only this session's processes: TASKKILL by image name would end those of every user
  // logged on to the PC. The table is read now, after the service stops, so that the process
  // ids are fresh; a name none of whose processes runs in this session is not counted.
  const std::string taskkill = systemToolPath("taskkill.exe");
  sessionProcesses own = ownSessionProcesses(procMap);
  if (own.err) traceEvent("stop-programs", {{"error", *own.err}});
  for (const auto& [name, pids] : own.byName) {
    if (pids.empty()) continue;
    std::vector<std::string> args;
    for (uint32_t pid : pids) {
      args.push_back("/PID");
      args.push_back(std::to_string(pid));
    }
    args.push_back("/F");
    execCommandRun(taskkill, args);
    ++programs;
  }

  passCounts counts{programs, services, removals};
  if (!appConfig.UseWinNoti || (programs == 0 && services == 0 && removals == 0)) return counts;
  if (removals == 0) {
    toastMessage(texts::kStopTitle, format(texts::kStoppedFormat, programs, services));
  } else {
    toastMessage(texts::kStopTitle,
                 format(texts::kStoppedAndRemovedFormat, programs, services, removals));
  }
  return counts;
}

passCounts runStartPass(const OptList<oneTarget>& targets) {
  std::vector<Win32_Process> procs = getCurrProcess().list;
  std::vector<Win32_Service> svcs = getCurrService().list;

  std::map<std::string, std::string> procMap;  // name -> the stored command line to launch
  std::set<std::string> svcMap;
  forEachEntry(targets, &oneTarget::Process, [&](const Win32_Process& p) {
    if (findProcess(procs, p.Name)) return;
    auto [it, added] = procMap.emplace(p.Name, p.CommandLine);
    if (!added && it->second.empty()) it->second = p.CommandLine;
  });
  forEachEntry(targets, &oneTarget::Service, [&](const Win32_Service& s) {
    if (!runsStoppable(svcs, s.Name)) svcMap.insert(s.Name);
  });

  // Nothing that is never a plug-in is started: a service of Windows' own, a browser, VARNOK or
  // a program of Windows, judged live where it runs or is installed, and otherwise from the
  // stored entry and the file its command line starts.
  guardView guards = judgeLive(procs, svcs, scopeOf(targets));
  skippedEntries skipped;
  forEachEntry(targets, &oneTarget::Service, [&](const Win32_Service& s) {
    if (!svcMap.count(s.Name)) return;
    if (guardReason why = serviceEntryGuard(guards, s); why != guardReason::none) {
      skipped.services.emplace(s.Name, why);
      svcMap.erase(s.Name);
    }
  });
  for (auto it = procMap.begin(); it != procMap.end();) {
    guardReason why = processEntryGuard(guards, {0, it->first, it->second, "", ""}, true);
    if (why == guardReason::none) {
      ++it;
      continue;
    }
    skipped.programs.emplace(it->first, why);
    it = procMap.erase(it);
  }
  traceSkipped("start", skipped);

  int programs = 0, services = 0;
  const std::string net = systemToolPath("net.exe");
  for (const std::string& name : svcMap) {
    execCommandRun(net, {"start", name});
    ++services;
  }
  for (const auto& [name, commandLine] : procMap) {
    if (isRunningProcess(name)) continue;  // came up meanwhile, e.g. started by a service
    if (startStoredCommand(commandLine, false, false, startAs::desktopUser).started()) ++programs;
  }

  passCounts counts{programs, services, 0};
  if (!appConfig.UseWinNoti || (programs == 0 && services == 0)) return counts;
  toastMessage(texts::kStartTitle, format(texts::kStartedFormat, programs, services));
  return counts;
}

void processSvcStop(const OptList<oneTarget>& targets) {
  runStopPass(targets);
}

void processSvcStart(const OptList<oneTarget>& targets) {
  runStartPass(targets);
}

}  // namespace varnok
