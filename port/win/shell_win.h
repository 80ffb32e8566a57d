// The session's shell process, and a token of its user for starting programs as that user.
// Internal to the Windows layer: desktop_user_win.cpp and launch_win.cpp share it.
#pragma once

#include <windows.h>

#include "port/error.h"

namespace varnok::port {

// The process that owns the shell's desktop window (GetShellWindow). Without that window (the
// shell has not made it yet, has ended, or is one that makes none), the program that Winlogon
// starts as the shell (HKLM ...\Winlogon, value Shell; explorer.exe when it is not set) where
// it runs in VARNOK's own session: the earliest of them, and, for a name without a folder, only
// the one in the Windows folder. 0 and an error when there is none.
struct ShellProcess {
  DWORD pid = 0;
  Error err;
};
ShellProcess shellProcess();

// The shell's token opened with access (closed by the caller); nullptr and an error when there
// is no shell or it cannot be asked.
struct ShellToken {
  HANDLE token = nullptr;
  Error err;
};
ShellToken shellToken(DWORD access);

}  // namespace varnok::port
