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
//   the trace sink   (services/trace.cpp) the file named by VARNOK_TRACE, opened at the first
//                    event; every layer traces, from any task, also while the process ends, so
//                    it is never destroyed. Its lock: TraceSink::mu.
//   the task list    (services/task.cpp) every started thread until joined: startTask is how
//                    every layer starts a task, tasks may still run while the process ends, and
//                    a joinable thread must not be destroyed. Its lock: taskList::mu.
//
// The operating-system layer's own (port/win), which Windows' callbacks reach without a
// context pointer of ours:
//   the tray         (tray_win.cpp) the icon's window and state: made once on the main thread,
//                    reached by its window procedure and by the notices from any task. Its
//                    lock: Tray::mu.
//   the balloon that waits (tray_win.cpp) a notice that came before the icon showed. Its lock:
//                    PendingBalloon::mu, taken after the tray's.
//   the service manager's handle (service_control_win.cpp) opened at the first use, read-only.
//   NtQueryInformationProcess (system_inventory_win.cpp) looked up at the first use, read-only.
//
// The process-event component's own (processevent/), a library inside the program whose
// exported entries carry no context:
//   the component    (process_event.cpp) its hooks and its sender, started by
//                    InitProcessEvent and ended by DestroyProcessEvent; the process may end
//                    with it running, so it is never destroyed. Its lock: Component::lifeMu,
//                    for its life; the hook reads its tracker on the watcher's thread only.
//   the secret       (sender.cpp) what SetProcessEventSecret gave, read by every report. Its
//                    lock: SecretSlot::mu.
//
// Not process-wide: the program's entry makes its parts once (programParts,
// actions/program_parts.h: the activity list, the profile store, the pass runner, the browser
// registry and its detection loop, the capture's snapshot, the held-back record, the consent
// asker) and start-up hands them on to the web handlers (webContext), the tray, the start-up
// hold and pass; "--start-all" and "--give-back-boot" make their own. Parts of those parts: the browser registry's worker for the component's reports, the pass runner's
// record of the uninstallers it started and its watch of what the tray shows, the tray's
// refresh turns and the quit in progress.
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
