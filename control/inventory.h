// What runs on the machine right now: all processes, all services, and whether a process of
// a given name runs. Every call asks WMI afresh, within a bound; one query runs at a time
// process-wide.
#pragma once

#include <chrono>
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

// How long one query may take, results included; past it the query fails like any other.
constexpr std::chrono::milliseconds kWmiQueryBound{30000};

processList getCurrProcess(std::chrono::milliseconds bound = kWmiQueryBound);
serviceList getCurrService(std::chrono::milliseconds bound = kWmiQueryBound);

// True when a process whose Name equals name byte for byte runs; false on any failure.
bool isRunningProcess(std::string_view name, std::chrono::milliseconds bound = kWmiQueryBound);

// name as a WQL string literal in single quotes: backslashes doubled, quotes escaped.
std::string wqlStringLiteral(std::string_view name);

}  // namespace varnok
