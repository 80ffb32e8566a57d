// What the running plug-ins of each site cost now: the working sets (port/process_memory.h) of
// the processes of its running programs and of its running services, each process once per
// site and once in the total over all sites. Read only when asked, from one inventory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "control/guard.h"
#include "store/records.h"

namespace varnok {

struct memoryFigure {
  uint64_t bytes = 0;  // the sum over the processes that were read
  int read = 0;        // processes whose working set was read
  int unread = 0;      // processes that could not be asked: they give no figure, not 0
  // Running services of the site left out because their process also runs a service that no
  // profile lists (Windows' own, another program's): stopping the site's service would not end
  // that process, so its memory is not the site's to free.
  std::vector<std::string> shared;
};

struct sitesMemory {
  std::vector<memoryFigure> sites;  // one per profile, by position
  memoryFigure total;               // over every process of any site, each once
};

// The processes of a profile: every live process whose Name is one of its programs' (all
// instances), and the process of each of its running services (Service and NsService, by the
// ProcessId of the service's status). What passes never touch (a browser, VARNOK, Windows' own)
// is left out, as are shared service processes.
sitesMemory measureSites(const OptList<oneTarget>& targets,
                         const std::vector<Win32_Process>& processes,
                         const std::vector<Win32_Service>& services, const guardView& view);

// The working sets of these processes, each read once, for the figures of a pass: by id, the
// ones that could not be read left out.
std::map<uint32_t, uint64_t> readWorkingSets(const std::vector<uint32_t>& pids);

// "12.3 MB" (of 1,048,576 bytes, as Windows' Task Manager counts), "1.25 GB" from 1 GB up.
std::string memoryText(uint64_t bytes);

}  // namespace varnok
