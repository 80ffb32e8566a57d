// What the "--quit" switch needs of the system: the tray windows on this desktop, the
// processes behind them, their executables, and a bounded wait for their end. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/error.h"
#include "port/system.h"

namespace varnok::port {

// The class of the tray's hidden window (port/win/tray_win.cpp registers it).
inline constexpr const char* kTrayWindowClass = "VARNOK_TrayWindow";

// A top-level window of the tray's class on the calling thread's desktop, and the id of the
// process that created it.
struct TrayWindow {
  uintptr_t window = 0;
  uint32_t pid = 0;
};
std::vector<TrayWindow> trayWindows();

// The process that created the window now, or 0 when the window is gone.
uint32_t windowProcessId(uintptr_t window);

// A process opened to read its executable's path and to wait for its end. While it stays
// open its id is not given to another process.
struct OpenedProcess {
  uintptr_t handle = 0;
  Error err;
};
OpenedProcess openProcess(uint32_t pid);
void closeProcess(uintptr_t process);

// The full path of the process's executable.
PathResult processImagePath(uintptr_t process);

// Posts the tray window the command of one of its menu rows, as choosing the row does.
Error postTrayCommand(uintptr_t window, uint32_t commandId);

// Waits at most ms for the process to end.
struct ProcessEnd {
  bool ended = false;
  uint32_t status = 0;  // its exit status, when ended
  Error err;
};
ProcessEnd waitForProcess(uintptr_t process, uint32_t ms);

// Whether two paths name the same file as Windows compares paths: each made full and long
// (no 8.3 short names), then compared ignoring case.
bool samePath(const std::string& a, const std::string& b);

}  // namespace varnok::port
