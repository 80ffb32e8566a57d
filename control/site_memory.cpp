/*
 * Measures the working sets of what each profile would stop. measureSites first works out, from
 * one inventory snapshot, which services are live and which processes host a service that no
 * profile lists. Each profile then gathers the pids of its unguarded processes by image name and
 * of its unguarded live services in unshared hosts; services in shared hosts are only named in
 * shared. Each pid is read at most once per call, and the total counts each pid once across all
 * profiles. memoryText formats byte counts for the notices.
 */
#include "control/site_memory.h"

#include <cstdio>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "control/service_state.h"
#include "port/process_memory.h"

namespace varnok {

namespace {

void addListed(std::unordered_set<std::string_view>& names, const OptList<Win32_Service>& list) {
  if (list)
    for (const Win32_Service& s : *list) names.insert(s.Name);
}

}  // namespace

std::map<uint32_t, uint64_t> readWorkingSets(const std::vector<uint32_t>& pids) {
  std::map<uint32_t, uint64_t> out;
  std::set<uint32_t> asked;
  for (uint32_t pid : pids) {
    // Pid 0 and repeated pids are skipped; a pid whose read fails is left out of the map.
    if (pid == 0 || !asked.insert(pid).second) continue;
    port::WorkingSet ws = port::processWorkingSet(pid);
    if (!ws.err) out.emplace(pid, ws.bytes);
  }
  return out;
}

sitesMemory measureSites(const OptList<oneTarget>& targets,
                         const std::vector<Win32_Process>& processes,
                         const std::vector<Win32_Service>& services, const guardView& view) {
  sitesMemory out;
  // No profile list: no sites, and a total of zero.
  if (!targets) return out;
  // Every service that some profile lists, and the running services of each process.
  std::unordered_set<std::string_view> listed;
  for (const oneTarget& t : *targets) {
    addListed(listed, t.Service);
    addListed(listed, t.NsService);
  }
  std::unordered_map<uint32_t, bool> sharedProcess;  // pid -> runs a service no profile lists
  std::unordered_map<std::string_view, const Win32_Service*> liveService;
  for (const Win32_Service& s : services) {
    // A stopped service has no process of its own, whatever identifier it last reported.
    if (serviceStopped(s)) continue;
    liveService.emplace(s.Name, &s);
    if (s.ProcessId == 0) continue;
    // For example, pid 900 hosting listed A and unlisted B becomes shared, so A's memory is not
    // counted for any site.
    bool& shared = sharedProcess[s.ProcessId];
    if (!listed.count(s.Name)) shared = true;
  }
  std::unordered_map<std::string_view, std::vector<uint32_t>> byName;
  for (const Win32_Process& p : processes)
    if (p.ProcessId != 0) byName[p.Name].push_back(p.ProcessId);

  // Each process is asked once per request, whichever sites it belongs to.
  std::unordered_map<uint32_t, port::WorkingSet> read;
  auto figureOf = [&](uint32_t pid) -> const port::WorkingSet& {
    // Later requests for the same pid reuse the first result, including a failed one.
    auto [it, added] = read.try_emplace(pid);
    if (added) it->second = port::processWorkingSet(pid);
    return it->second;
  };
  auto add = [&](memoryFigure& f, uint32_t pid) {
    const port::WorkingSet& ws = figureOf(pid);
    if (ws.err) {
      ++f.unread;
    } else {
      f.bytes += ws.bytes;
      ++f.read;
    }
  };

  std::set<uint32_t> everyPid;
  out.sites.resize(targets->size());
  for (size_t i = 0; i < targets->size(); ++i) {
    const oneTarget& t = (*targets)[i];
    memoryFigure& f = out.sites[i];
    std::set<uint32_t> pids;
    if (t.Process)
      for (const Win32_Process& entry : *t.Process) {
        auto it = byName.find(entry.Name);
        // Skipped when no live process has that name, or when its guard gives a reason.
        if (it == byName.end() || liveProcessGuard(view, entry.Name) != guardReason::none) continue;
        pids.insert(it->second.begin(), it->second.end());
      }
    std::set<std::string> sharedNames;
    for (const OptList<Win32_Service>* list : {&t.Service, &t.NsService}) {
      if (!*list) continue;
      for (const Win32_Service& entry : **list) {
        auto it = liveService.find(entry.Name);
        if (it == liveService.end() || it->second->ProcessId == 0) continue;
        if (serviceEntryGuard(view, entry) != guardReason::none) continue;
        if (sharedProcess[it->second->ProcessId]) {
          // A service listed in both Service and NsService is named in shared only once.
          if (sharedNames.insert(entry.Name).second) f.shared.push_back(entry.Name);
          continue;
        }
        pids.insert(it->second->ProcessId);
      }
    }
    // pids is a set, so a process reached both by name and through a service counts once per site.
    for (uint32_t pid : pids) add(f, pid);
    everyPid.insert(pids.begin(), pids.end());
  }
  // A process in two profiles counts in each site, but only once in the total.
  for (uint32_t pid : everyPid) add(out.total, pid);
  return out;
}

std::string memoryText(uint64_t bytes) {
  constexpr double kMb = 1024.0 * 1024.0, kGb = kMb * 1024.0;
  char buf[32];
  // For example, 1,073,741,824 bytes gives "1.00 GB", and 5,242,880 gives "5.0 MB".
  if (static_cast<double>(bytes) >= kGb) {
    std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / kGb);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / kMb);
  }
  return buf;
}

}  // namespace varnok
