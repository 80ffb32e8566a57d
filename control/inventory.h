// What runs on the machine right now: all processes, all services, and whether a process of
// a given name runs. Every call asks WMI afresh; one query runs at a time process-wide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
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

processList getCurrProcess();
serviceList getCurrService();

// True when a process whose Name equals name byte for byte runs; false on any failure.
bool isRunningProcess(std::string_view name);

// name as a WQL string literal in single quotes: backslashes doubled, quotes escaped.
std::string wqlStringLiteral(std::string_view name);

}  // namespace varnok
