// Everything that is process-wide, each with the reason it is. All else the program has once is
// made by start-up (app/) and handed by reference to whoever uses it.
//
// Declared here, set once by start-up before any concurrent task exists and read-only after:
//   localPort        the HTTP port: the component, the page, the trace and the second start all
//                    name it, and it never changes once the socket is held.
//   devWeb           developer mode ("--dev-web"), read when the server is set up.
//   processEvent     the process-event component's entries, called once to start it and once
//                    at the end, from whichever path ends the program.
//   componentSecret  what the component proves itself with; the component holds its own copy.
//
// Declared where their type is, since a layer below cannot name it:
//   appConfig        (store/config.h) the settings in force: every pass, the detection loop and
//                    the notices read single flags of it lock-free at the moment they act, on
//                    any task, down to the file guard's notice.
//   theStateWatcher  (services/state_watch.h) the tray's watcher, set once when the icon shows;
//                    told by every pass and settings change, wherever it runs.
//   the trace sink   (services/trace.cpp) the file named by VARNOK_TRACE, opened at the first
//                    event; any task may trace while the process ends, so it is never destroyed.
//   the task list    (services/task.cpp) every started thread until joined; tasks may still run
//                    while the process ends, and a joinable thread must not be destroyed.
//
// Not process-wide: the program's entry makes its parts once (programParts, app/startup.h) and
// start-up hands them on: the capture's snapshot and the held-back record to the web handlers
// (webContext), the held-back record to the start-up hold and to "--give-back-boot".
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
