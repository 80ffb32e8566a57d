// The "--quit" switch: instead of starting, VARNOK asks the copy that runs from its own
// executable file to end in order (without the question of the menu row "종료": whoever runs
// the switch decides about the plug-ins), and waits for it. It never
// registers as the running instance, takes no other argument and acts on no other copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/running_copy.h"
#include "port/system.h"

namespace varnok {

// What the arguments after the program name ask for: to start (none or the usual ones), to
// ask the own running copy to end ("--quit" alone), or nothing at all ("--quit" beside any
// other argument: neither starts nor asks).
enum class launchMode { start, quit, refused };
launchMode launchModeOf(const std::vector<std::string>& args);

// The exit statuses of a "--quit" run.
inline constexpr int kQuitNoneRuns = 0;   // the own copy ended when asked, or none ran
inline constexpr int kQuitStillRuns = 1;  // one still runs after the wait, or was not asked
inline constexpr int kQuitRefused = 2;    // the arguments were refused; nothing was done
inline constexpr uint32_t kQuitWaitMs = 10000;

// The system calls of a "--quit" run (the Windows layer's, or a test's stand-ins).
struct quitSystem {
  std::function<port::PathResult()> exePath;
  std::function<std::vector<port::TrayWindow>()> trayWindows;
  std::function<uint32_t(uintptr_t window)> windowProcessId;
  std::function<port::OpenedProcess(uint32_t pid)> openProcess;
  std::function<void(uintptr_t process)> closeProcess;
  std::function<port::PathResult(uintptr_t process)> processImagePath;
  std::function<Error(uintptr_t window, uint32_t commandId)> postTrayCommand;
  std::function<port::ProcessEnd(uintptr_t process, uint32_t ms)> waitForProcess;
  std::function<bool(const std::string&, const std::string&)> samePath;
};

// What a "--quit" run found and did.
struct quitOutcome {
  int asked = 0;           // copies of this executable asked to end
  int endedInOrder = 0;    // of them, ended with status 0 (the end of "종료")
  int endedOtherwise = 0;  // ended with another status
  int stillRunning = 0;    // asked and still running at the end of the wait, or not askable
  int status = kQuitNoneRuns;
  std::string summary;  // one line for the log of whoever ran it
};

// Asks every tray window on this desktop whose process runs this very executable file to end,
// then waits for those processes, at most waitMs in all. A window counts only when the id of
// its process, read again once that process is open, is still the one it was found with, and
// that process's executable is the same file as this one's.
quitOutcome quitOwnCopy(const quitSystem& sys, uint32_t waitMs);

}  // namespace varnok
