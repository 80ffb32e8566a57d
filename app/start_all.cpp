/*
 * Runs the uninstaller's one start pass and ends. It checks the arguments, then takes the named
 * mutex that a running VARNOK holds, so a running copy makes it return at once. It loads the
 * settings and this folder's profiles, and runs startAll. It then reports the program and service
 * counts to the trace and the console.
 */
#include "app/start_all.h"

#include "actions/passes.h"
#include "actions/program_parts.h"
#include "app/startup.h"
#include "control/engine.h"
#include "port/system.h"
#include "services/locking.h"
#include "services/trace.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok {

bool asksStartAll(const std::vector<std::string>& args) {
  // Index 0 is the program name, so it is skipped; the switch may stand anywhere after it.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--start-all") return true;
  return false;
}

int runStartAll(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    port::printLine("--start-all takes no other argument");
    return kStartAllRefused;
  }
  fixWorkingDirectory();
  // Held until the process ends, so that no VARNOK starts meanwhile.
  port::MutexResult mutex = port::createNamedMutex(kMutexName);
  if (mutex.alreadyExisted) {
    port::printLine("--start-all: VARNOK runs; nothing started");
    return kStartAllRunning;
  }
  appConfig.loadAtStart();
  // The one pass of this process: its parts end with it.
  programParts parts;
  parts.profiles.load();
  passCounts counts = startAll(parts, passTrigger::page);
  std::string line = "--start-all: started " + std::to_string(counts.programs) + " programs and " +
                     std::to_string(counts.services) + " services";
  traceEvent("start-all", {{"programs", std::to_string(counts.programs)},
                           {"services", std::to_string(counts.services)}});
  port::printLine(line);
  return kStartAllDone;
}

}  // namespace varnok
