// Process-wide values set once by start-up, before any concurrent task exists, and read-only
// afterwards: the HTTP port, developer mode, and the process-event component's two entries.
#pragma once

#include "port/library.h"

namespace varnok {

inline constexpr int kDefaultPort = 30111;

extern int localPort;
extern bool devWeb;

struct processEventEntries {
  port::ExportAddress init = nullptr;     // InitProcessEvent(port)
  port::ExportAddress destroy = nullptr;  // DestroyProcessEvent()
};
extern processEventEntries processEvent;

}  // namespace varnok
