// What runs on the machine right now: all processes, all services, and whether a process of
// a given name runs, in the records of WMI's Win32_Process and Win32_Service. Every call asks
// Windows' own enumeration afresh; calls run side by side and none can hang.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "port/error.h"
#include "port/process_table.h"
#include "store/records.h"

namespace varnok {

struct processList {
  std::vector<Win32_Process> list;  // empty whenever err is set
  Error err;
};
struct serviceList {
  std::vector<Win32_Service> list;  // empty whenever err is set
  Error err;
};

// A process whose command line cannot be read is listed with its executable's full path in
// double quotes, as Windows runs a path with blanks; one whose path cannot be read either has
// an empty CommandLine.
processList getCurrProcess();
serviceList getCurrService();

// Lighter looks for what needs names and states only (a pass): the processes of one read of
// the process table, as the process list names them and with empty CommandLine, Status and
// Description (an empty list when the read failed), so that the table's paths serve the guard
// from the same walk; and the service manager's status list, cleaned as getCurrService's, with
// the PathName of only the services named in withPath and every Caption and Description empty.
std::vector<Win32_Process> processesOf(const port::ProcessTable& table);
serviceList getServiceStates(const std::unordered_set<std::string>& withPath);

// True when a process whose Name equals name byte for byte runs; false on any failure.
bool isRunningProcess(std::string_view name);

}  // namespace varnok
