// A small machine on the in-memory layer for the tests of what plug-ins cost and what passes
// did: processes and services as Windows' own enumeration lists them, the same processes in
// the process table and in VARNOK's session, services in the in-memory service manager, and
// the working set of each process that can be asked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/fake/fake_os.h"
#include "port/fake/fake_process_memory.h"
#include "port/fake/fake_service_control.h"
#include "port/fake/fake_system_inventory.h"
#include "store/records.h"

namespace varnok::costtest {

inline constexpr uint64_t kMiB = 1024 * 1024;

struct liveProcess {
  uint32_t pid;
  std::string name;
  uint64_t workingSet = 0;  // 0: the process cannot be asked
};

struct liveService {
  std::string name;
  uint32_t pid;  // 0: stopped
  bool acceptStop = true;
  std::string pathName = "C:\\Plug\\host.exe";
  // As the inventory names it; empty: "Running" with a process, "Stopped" without.
  std::string state = "";
};

inline void scriptMachine(const std::vector<liveProcess>& processes,
                          const std::vector<liveService>& services) {
  {
    auto& inv = port::fakeSystemInventory();
    mutexLock l(inv.mu);
    inv.processes.emplace();
    inv.services.emplace();
    for (const auto& p : processes) {
      port::ProcessRecord r;
      r.pid = p.pid;
      r.name = p.name;
      r.commandLine = "C:\\Plug\\" + p.name;
      r.path = "C:\\Plug\\" + p.name;
      inv.processes->push_back(r);
    }
    for (const auto& s : services) {
      port::ServiceRecord r;
      r.pid = s.pid;
      r.name = s.name;
      r.acceptStop = (s.pid != 0 || !s.state.empty()) && s.acceptStop;
      r.pathName = s.pathName;
      r.state = !s.state.empty() ? s.state : s.pid != 0 ? "Running" : "Stopped";
      inv.services->push_back(r);
    }
  }
  {
    recursiveLock l(port::fakeOs().mu);
    port::fakeOs().processRows.clear();
    for (const auto& p : processes) {
      port::fakeOs().processRows.push_back({p.pid, 1, p.name, "C:\\Plug\\" + p.name, 0});
      port::fakeOs().processSessions[p.pid] = 1;
    }
    port::fakeOs().processSessions[port::fakeOs().processId] = 1;
  }
  {
    auto& mem = port::fakeProcessMemory();
    mutexLock l(mem.mu);
    mem.workingSets.clear();
    for (const auto& p : processes)
      if (p.workingSet) mem.workingSets[p.pid] = p.workingSet;
  }
  mutexLock l(port::fakeServices().mu);
  port::fakeServices().unscriptedExist = false;
  port::fakeServices().services.clear();
  for (const auto& s : services) {
    port::FakeService f;
    f.state = (s.state.empty() ? s.pid != 0 : s.state == "Running") ? port::ServiceState::running
                                                                    : port::ServiceState::stopped;
    f.acceptsStop = s.acceptStop;
    port::fakeServices().services[s.name] = f;
  }
}

inline void resetMachine() {
  port::resetFakeOs();
  port::resetFakeSystemInventory();
}

inline int workingSetReads() {
  mutexLock l(port::fakeProcessMemory().mu);
  return port::fakeProcessMemory().reads;
}

inline Win32_Process program(const std::string& name) {
  Win32_Process p;
  p.Name = name;
  p.CommandLine = "C:\\Plug\\" + name;
  return p;
}

inline Win32_Service service(const std::string& name) {
  Win32_Service s;
  s.Name = name;
  s.AcceptStop = true;
  return s;
}

inline oneTarget profile(const std::string& site, std::vector<Win32_Process> p,
                         std::vector<Win32_Service> s = {}, std::vector<Win32_Service> ns = {}) {
  return {site, std::move(p), std::move(s), std::move(ns)};
}

}  // namespace varnok::costtest
