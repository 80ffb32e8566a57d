// The orderly end of the program, whichever way the user asks for it (the tray menu, the
// page's "/shutdown", the quit question).
#pragma once

namespace varnok {

// Stops the process-event component, removes the tray icon and ends with status 0.
[[noreturn]] void shutdownVARNOK();

}  // namespace varnok
