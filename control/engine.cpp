#include "control/engine.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/activity.h"
#include "control/guard.h"
#include "control/inventory.h"
#include "control/notice_texts.h"
#include "control/plugin_launch.h"
#include "control/service_state.h"
#include "control/services.h"
#include "control/site_memory.h"
#include "control/uninstall.h"
#include "port/process_end.h"
#include "port/process_table.h"
#include "port/service_config.h"
#include "services/locking.h"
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

// A listed service that a start pass asks for: one that does not run now (control/
// service_state.h), or one that no live service is.
bool toStart(const std::vector<Win32_Service>& live, const std::string& name) {
  const Win32_Service* s = findService(live, name);
  return !s || serviceToStart(*s);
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

std::string listed(const std::map<std::string, std::string>& entries) {
  std::string out;
  for (const auto& [name, why] : entries) {
    if (!out.empty()) out += ',';
    out += name + ":" + why;
  }
  return out;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// One trace line per pass that asked for services: what reached the state, what was stopped
// first on their behalf, and why the rest did not.
void traceServices(const char* pass, const servicesOutcome& o) {
  if (o.done.empty() && o.notDone.empty()) return;
  std::string done = joined(o.done), dependents, notDone = listed(o.notDone);
  for (const std::string& d : o.dependentsStopped)
    dependents += (dependents.empty() ? "" : ",") + d;
  traceEvent("services",
             {{"pass", pass}, {"done", done}, {"dependents", dependents}, {"not", notDone}});
}

// How long a stop pass waits, in all, for the processes it told to end to be gone.
constexpr std::chrono::milliseconds kProcessEndBound{5000};

// Why a running dependent of a listed service may not be stopped on its behalf (empty when it
// may): judged from its program as the guard judges services (Windows' own), and as it judges
// processes (a browser's, VARNOK's); one whose program is not known is left alone too.
std::string dependentGuard(const guardBasis& basis, const std::vector<Win32_Service>& live,
                           const std::string& name) {
  std::string command;
  if (const Win32_Service* s = findService(live, name)) command = s->PathName;
  if (command.empty())
    if (std::optional<std::string> configured = port::serviceBinaryPath(name))
      command = *configured;
  if (command.empty()) return "program unknown";
  if (guardReason why = serviceGuard(basis, name, command); why != guardReason::none)
    return guardReasonText(why);
  processFacts program;
  program.path = programText(command);
  size_t slash = program.path.find_last_of("\\/");
  program.name = slash == std::string::npos ? program.path : program.path.substr(slash + 1);
  if (guardReason why = processGuard(basis, program, guardUse::pass); why != guardReason::none)
    return guardReasonText(why);
  return "";
}

// What a pass looks at, once at its beginning: one walk of the process table (the names of
// every process, and of those that the profiles name their paths and creation times, which the
// guard judges them by), the service manager's status list with the configured programs of the
// services that the profiles name, and the guard's judgement of both. A failed read is an empty
// list of its kind.
struct live {
  std::vector<Win32_Process> processes;
  std::vector<Win32_Service> services;
  guardView guards;
};

live lookAtMachine(const OptList<oneTarget>& targets) {
  guardScope scope = scopeOf(targets);
  port::ProcessTable table = port::processTable(tableAskFor(scope));
  live out;
  out.processes = processesOf(table);
  out.services = getServiceStates(scope.serviceNames).list;
  out.guards = judgeLive(out.processes, out.services, table, scope);
  return out;
}

std::string format(const char* pattern, int a, int b, int c = 0) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, a, b, c);
  return buf;
}

// The sentence that follows a stop notice's counts: the memory that what it ended and stopped
// used; a lower bound when some of it could not be read, nothing when none of it could.
std::string freedText(const passRecord& r) {
  if (!r.freedBytes || *r.freedBytes == 0) return "";
  char buf[256];
  std::snprintf(buf, sizeof buf, r.freedUnread ? texts::kFreedAtLeastFormat : texts::kFreedFormat,
                memoryText(*r.freedBytes).c_str());
  return buf;
}

// What a pass was over, who asked, and when it ended, for this run's activity list.
passRecord startRecord(const OptList<oneTarget>& targets, passKind kind, passTrigger by) {
  passRecord r;
  r.kind = kind;
  r.trigger = by;
  std::vector<std::string> names;
  if (targets)
    for (const oneTarget& t : *targets) names.push_back(t.SiteName);
  setPassSites(r, names);
  return r;
}

void finishRecord(passRecord& r, const passCounts& counts, activityLog* log) {
  r.programs = counts.programs;
  r.services = counts.services;
  r.removals = counts.removals;
  r.time = std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  if (log) recordPass(*log, r);
}

// The processes a stop pass freed: a stopped service's process once no service that ran in it
// before the pass still runs (so a process that goes on hosting others frees nothing), and the
// processes it ended. Their working sets as read before the pass acted.
void addFreed(passRecord& r, const std::set<uint32_t>& freed,
              const std::map<uint32_t, uint64_t>& before) {
  uint64_t bytes = 0;
  for (uint32_t pid : freed) {
    auto it = before.find(pid);
    if (it == before.end()) {
      ++r.freedUnread;
    } else {
      bytes += it->second;
    }
  }
  r.freedBytes = bytes;
}

}  // namespace

passCounts runStopPass(uninstallerRecord& uninstallers, const OptList<oneTarget>& targets,
                       passTrigger by, activityLog* log) {
  passRecord record = startRecord(targets, passKind::stop, by);
  live now = lookAtMachine(targets);
  const std::vector<Win32_Process>& procs = now.processes;
  const std::vector<Win32_Service>& svcs = now.services;

  // Browsers, VARNOK and Windows' own are never ended, stopped or removed, whatever a profile
  // lists. Programs are ended by process, yet by their name: one guarded process of a name
  // keeps the whole name out, so a listed name can never end a guarded process, and one that
  // a browser or Windows shares is left alone.
  const guardView& guards = now.guards;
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
    if (!live || !serviceStoppable(*live)) return;
    if (guardReason why = serviceEntryGuard(guards, s); why != guardReason::none) {
      skipped.services.emplace(s.Name, why);
      return;
    }
    svcMap.insert(s.Name);
  });
  forEachEntry(targets, &oneTarget::NsService, [&](const Win32_Service& s) {
    // Stopped, or running and refusing stop: as Windows lists every stopped service, with no
    // stop among its controls.
    const Win32_Service* live = findService(svcs, s.Name);
    if (!live || serviceStoppable(*live)) return;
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
      std::map<std::string, std::string> commands;  // by service, those registered
      std::vector<std::string> names;
      for (const auto& [name, path] : nsSvcMap) {
        std::string uninstall = getUninstallString(entries.list, path);
        if (uninstall.empty()) continue;
        names.push_back(name);
        commands.emplace(name, std::move(uninstall));
      }
      removals = uninstallers.startWhereNoneRuns(names, [&](const std::string& name) {
        // Uninstallers are wizards: shown, and followed until they are closed.
        pluginStart started = startStoredCommand(commands[name], true, true, startAs::varnok);
        return uninstallerRecord::started{started.started(), started.child};
      });
    }
  }

  // The memory of the listed services' processes, read before they are asked to stop.
  std::map<uint32_t, uint64_t> before;
  std::set<uint32_t> freed;
  {
    std::vector<uint32_t> pids;
    for (const std::string& name : svcMap)
      if (const Win32_Service* live = findService(svcs, name)) pids.push_back(live->ProcessId);
    before = readWorkingSets(pids);
  }

  // Each service after its running dependents, where those may be stopped; it counts once it
  // has stopped.
  servicesOutcome stopped = stopServices(svcMap, [&](const std::string& dependent) {
    return dependentGuard(guards.basis, svcs, dependent);
  });
  services = static_cast<int>(stopped.done.size());
  traceServices("stop", stopped);
  {
    std::set<std::string> nowStopped(stopped.done);
    nowStopped.insert(stopped.dependentsStopped.begin(), stopped.dependentsStopped.end());
    for (const std::string& name : stopped.done) {
      const Win32_Service* live = findService(svcs, name);
      if (!live || live->ProcessId == 0) continue;
      bool alone = true;
      for (const Win32_Service& s : svcs)
        if (s.ProcessId == live->ProcessId && !serviceStopped(s) && !nowStopped.count(s.Name))
          alone = false;
      if (alone) freed.insert(live->ProcessId);
    }
  }

  // Only this session's processes, each by its id: the other sessions' belong to other users
  // logged on to the PC. The table is read now, after the service stops, so that the process
  // ids are fresh; a name counts once every process of it in this session has ended, and not
  // when none of them runs here.
  sessionProcesses own = ownSessionProcesses(procMap);
  if (own.err) traceEvent("stop-programs", {{"error", *own.err}});
  // Every process told to end first, then all waited for together.
  std::vector<port::ProcessToEnd> processes;
  for (const auto& [name, pids] : own.byName)
    for (uint32_t pid : pids) processes.push_back({pid, name});
  {
    std::vector<uint32_t> pids;
    for (const port::ProcessToEnd& p : processes) pids.push_back(p.pid);
    for (const auto& [pid, bytes] : readWorkingSets(pids)) before.emplace(pid, bytes);
  }
  std::vector<Error> errs =
      processes.empty() ? std::vector<Error>{} : port::endProcesses(processes, kProcessEndBound);
  for (size_t i = 0; i < processes.size(); ++i)
    if (!errs[i]) freed.insert(processes[i].pid);
  addFreed(record, freed, before);
  std::map<std::string, std::string> notEnded;
  for (size_t i = 0; i < processes.size(); ++i) {
    if (!errs[i]) continue;
    std::string& why = notEnded[processes[i].image];
    if (!why.empty()) why += ';';
    why.append(std::to_string(processes[i].pid)).append(" ").append(*errs[i]);
  }
  for (const auto& [name, pids] : own.byName)
    if (!pids.empty() && !notEnded.count(name)) ++programs;
  if (!notEnded.empty()) traceEvent("stop-programs", {{"not-ended", listed(notEnded)}});

  passCounts counts{programs, services, removals};
  finishRecord(record, counts, log);
  if (!appConfig.UseWinNoti || (programs == 0 && services == 0 && removals == 0)) return counts;
  if (removals == 0) {
    toastMessage(texts::kStopTitle,
                 format(texts::kStoppedFormat, programs, services) + freedText(record));
  } else {
    toastMessage(
        texts::kStopTitle,
        format(texts::kStoppedAndRemovedFormat, programs, services, removals) + freedText(record));
  }
  return counts;
}

passCounts runStartPass(const OptList<oneTarget>& targets, passTrigger by, activityLog* log) {
  passRecord record = startRecord(targets, passKind::start, by);
  live now = lookAtMachine(targets);
  const std::vector<Win32_Process>& procs = now.processes;
  const std::vector<Win32_Service>& svcs = now.services;

  std::map<std::string, std::string> procMap;  // name -> the stored command line to launch
  std::set<std::string> svcMap;
  forEachEntry(targets, &oneTarget::Process, [&](const Win32_Process& p) {
    if (findProcess(procs, p.Name)) return;
    auto [it, added] = procMap.emplace(p.Name, p.CommandLine);
    if (!added && it->second.empty()) it->second = p.CommandLine;
  });
  forEachEntry(targets, &oneTarget::Service, [&](const Win32_Service& s) {
    if (toStart(svcs, s.Name)) svcMap.insert(s.Name);
  });

  // Nothing that is never a plug-in is started: a service of Windows' own, a browser, VARNOK or
  // a program of Windows, judged live where it runs or is installed, and otherwise from the
  // stored entry and the file its command line starts.
  const guardView& guards = now.guards;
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
  servicesOutcome started = startServices(svcMap);
  services = static_cast<int>(started.done.size());
  traceServices("start", started);
  for (const auto& [name, commandLine] : procMap) {
    if (isRunningProcess(name)) continue;  // came up meanwhile, e.g. started by a service
    if (startStoredCommand(commandLine, false, false, startAs::desktopUser).started()) ++programs;
  }

  passCounts counts{programs, services, 0};
  finishRecord(record, counts, log);
  if (!appConfig.UseWinNoti || (programs == 0 && services == 0)) return counts;
  toastMessage(texts::kStartTitle, format(texts::kStartedFormat, programs, services));
  return counts;
}

void processSvcStop(uninstallerRecord& uninstallers, const OptList<oneTarget>& targets,
                    passTrigger by, activityLog* log) {
  runStopPass(uninstallers, targets, by, log);
}

void processSvcStart(const OptList<oneTarget>& targets, passTrigger by, activityLog* log) {
  runStartPass(targets, by, log);
}

}  // namespace varnok
