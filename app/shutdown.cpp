/*
 * Ends the program: traces the shutdown, stops the component when its destroy entry was found,
 * removes any tray icon, exits with 0.
 */
#include "app/shutdown.h"

#include "port/library.h"
#include "port/system.h"
#include "port/ui.h"
#include "services/process_state.h"
#include "services/trace.h"

namespace varnok {

void shutdownVARNOK() {
  traceEvent("shutdown", {});
  if (processEvent.destroy) port::callDestroyProcessEvent(processEvent.destroy);
  if (port::trayExists()) port::trayRemove();
  port::exitProcess(0);
}

}  // namespace varnok
