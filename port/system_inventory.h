// The processes and services of the machine as Windows' own enumeration lists them (the
// process snapshot, each process's image path and command line, the service manager's status
// list and each service's configuration), in the terms of WMI's Win32_Process and
// Win32_Service: the same names, spellings and empty values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"

namespace varnok::port {

struct ProcessRecord {
  uint32_t pid = 0;
  std::string name;  // the image file name ("System Idle Process" for process 0, as WMI has it)
  // The command line from the process itself; none where it cannot be read (a protected
  // process, access denied, or it ended meanwhile).
  std::optional<std::string> commandLine;
  std::string path;         // the executable's full path; empty where it cannot be read
  std::string status;       // WMI never fills it; empty
  std::string description;  // WMI's: the image file name
};

struct ServiceRecord {
  uint32_t pid = 0;  // the process that runs it, 0 while it does not run
  // It reports SERVICE_ACCEPT_STOP among its accepted controls: what it last reported, which a
  // stopped service may still hold; whether it runs is told by state alone.
  bool acceptStop = false;
  std::string name;
  std::string caption;    // the display name
  std::string pathName;   // the configured command line, quotes and switches included
  std::string state;      // "Stopped", "Start Pending", "Stop Pending", "Running", ...
  std::string startMode;  // "Boot", "System", "Auto", "Manual", "Disabled"; empty if unknown
  std::string description;
};

struct ProcessRecords {
  std::vector<ProcessRecord> rows;  // in the enumeration's order; empty whenever err is set
  Error err;
};

struct ServiceRecords {
  std::vector<ServiceRecord> rows;  // in the service manager's order; empty whenever err is set
  Error err;
};

// Every process at this moment, each asked for its path and command line with the least
// access that answers them (PROCESS_QUERY_LIMITED_INFORMATION). No call can hang.
ProcessRecords listProcesses();

// Every Win32 service (own and shared process) in every state, each opened for its
// configuration only (SERVICE_QUERY_CONFIG); one that cannot be opened (removed meanwhile)
// keeps an empty path, start mode and description. The service manager answers every call,
// slowly at worst, so nothing here is bounded.
ServiceRecords listServices();

// The service manager's status list alone, for what needs no more of most services: every
// Win32 service in every state with its pid, state and acceptStop, and the configured command
// line (pathName) of only those whose name pathFor takes, each of them opened for it
// (SERVICE_QUERY_CONFIG); caption, startMode and description stay empty. A service that cannot
// be opened keeps an empty path.
ServiceRecords listServiceStates(const std::function<bool(std::string_view name)>& pathFor);

// Whether a process whose image file name equals name byte for byte runs (only the process
// snapshot, no call into any process); false when the snapshot fails.
bool processRuns(std::string_view name);

}  // namespace varnok::port
