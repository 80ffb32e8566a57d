// Process-wide values set once by start-up, before any concurrent task exists, and read-only
// afterwards: the HTTP port, developer mode, the process-event component's entries and the
// secret it proves itself with.
#pragma once

#include <string>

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

// 64 hex digits, new at every start, handed to the component in-process; its reports to
// "/newProcess" and "/delProcess" carry it.
extern std::string componentSecret;

}  // namespace varnok
