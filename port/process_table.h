// The system's own table of the processes that run: who made each one and which file it runs.
// WMI's process records name neither (and its command lines are not always there), so what
// must know where a process's program lives asks here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"

namespace varnok::port {

struct ProcessEntry {
  uint32_t pid = 0;
  // The process that created this one. It may have ended since, and its identifier may then
  // belong to a newer process: compare creation times before taking it for the parent.
  uint32_t parentPid = 0;
  std::string image;  // the executable's file name, as the table lists it
  // The executable's full path; empty where the process cannot be asked (access denied, a
  // protected or system process, or it ended meanwhile).
  std::string path;
  // When the process was created, in 100-nanosecond units since 1601 (a FILETIME); 0 when it
  // cannot be asked.
  uint64_t created = 0;
};

struct ProcessTable {
  std::vector<ProcessEntry> rows;  // in the table's order; empty whenever err is set
  Error err;
};

// Every process of the machine at this moment. Each row's path and creation time are asked of
// the process itself (a call into it apiece): only for the rows whose image name askFor takes,
// every row when it is empty; the others keep them empty.
ProcessTable processTable(const std::function<bool(std::string_view image)>& askFor = {});

}  // namespace varnok::port
