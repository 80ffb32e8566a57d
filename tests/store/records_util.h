// Short ways to make records in tests, with every other field left empty.
#pragma once

#include <string>

#include "store/records.h"

namespace varnok::testing {

inline Win32_Process proc(uint32_t id, std::string name, std::string commandLine = {}) {
  Win32_Process p;
  p.ProcessId = id;
  p.Name = std::move(name);
  p.CommandLine = std::move(commandLine);
  return p;
}

inline oneTarget site(std::string name, OptList<Win32_Process> process = std::nullopt) {
  oneTarget t;
  t.SiteName = std::move(name);
  t.Process = std::move(process);
  return t;
}

}  // namespace varnok::testing
