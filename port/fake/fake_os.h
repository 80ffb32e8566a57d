// In-memory stand-ins for the operating-system layer, used by the host build and the unit
// tests. Tests script the answers (paths, mutex, registry, launches, tray) and inspect what
// the program asked for. Every member is guarded by mu.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "port/error.h"
#include "port/launch.h"
#include "port/locking.h"
#include "port/process_table.h"
#include "port/registry.h"
#include "port/tcp_owner.h"
#include "port/ui.h"

namespace varnok::port {

// Thrown by the fake exitProcess so that a test can observe the exit status.
struct FakeExit {
  int status;
};

// Every launch attempt, in order. programPath is empty when the system was left to take the
// program from the command line.
struct FakeLaunch {
  std::string programPath;
  std::string commandLine;
  bool wait = false;
  bool visible = false;
  std::string workingDir;
  // With the desktop user's token (the shell's); otherwise with VARNOK's. Such a launch fails
  // while fakeAccounts() has no desktop user (no shell in the session).
  bool asDesktopUser = false;
  bool started = true;    // false: the attempt failed (launchErr, refusedCommandLines)
  ChildHandle child = 0;  // handed back when the caller kept the child
};

// A registry value as stored: data is the text of a string type, NULs and all, and is not
// reported for other types.
struct FakeRegValue {
  uint32_t type = kRegSz;
  std::string data;
};

// A key of the reading side. Enumeration reports subkeys in the order listed (they need not
// exist as keys); openErr makes the key exist yet fail to open; enumErr makes the enumeration
// fail with it after the listed subkeys instead of ending.
struct FakeRegKey {
  std::vector<std::string> subkeys;
  std::map<std::string, FakeRegValue> values;
  Error openErr;
  Error enumErr;
};

struct FakeRegRead {
  std::string keyPath;
  uint32_t access;
  RegView view;
};

struct FakeMessageBox {
  uintptr_t owner;
  std::string text, caption;
  uint32_t style;
};

// A Yes/No box as askYesNo was asked for it.
struct FakeYesNo {
  std::string text, caption;
  std::chrono::milliseconds timeout;
  bool defaultYes = false;
};

struct FakeOs {
  recursiveMutex mu;

  // system.h
  std::optional<std::string> exePath VARNOK_GUARDED_BY(mu) = "C:\\Apps\\VARNOK.exe";
  std::optional<std::string> currentDir VARNOK_GUARDED_BY(mu) = "C:\\Apps";
  std::string systemDirectory VARNOK_GUARDED_BY(mu) = "C:\\Windows\\system32";
  std::vector<std::string> setCurrentDirCalls VARNOK_GUARDED_BY(mu);
  bool mutexExists VARNOK_GUARDED_BY(mu) = false;
  Error mutexErr VARNOK_GUARDED_BY(mu);
  std::vector<std::string> mutexesCreated VARNOK_GUARDED_BY(mu);
  // also what expandEnvironment expands from
  std::map<std::string, std::string> env VARNOK_GUARDED_BY(mu);
  std::vector<std::string> printed VARNOK_GUARDED_BY(mu);

  // paths.h: each existing folder or file that has a short (8.3) name, by a short form of its
  // path, with its long form ("C:\\PROGRA~1" -> "C:\\Program Files"). longPathName replaces
  // the longest such leading part, again until none is left, as Windows converts every
  // component. expandErr makes expandEnvironment fail with it. Letter case is ignored in
  // names, ASCII letters only (Windows folds the others too).
  std::map<std::string, std::string> longNames VARNOK_GUARDED_BY(mu);
  Error expandErr VARNOK_GUARDED_BY(mu);

  // registry.h, writing side: HKLM keys that exist, and their string values
  std::map<std::string, std::map<std::string, std::string>> registry VARNOK_GUARDED_BY(mu);
  // access masks the writes asked for, in order
  std::vector<uint32_t> registryAccess VARNOK_GUARDED_BY(mu);
  // registry.h, reading side: HKLM keys of each view by the exact path the program passes,
  // and every key the reading functions opened or tried to open, in order
  std::map<RegView, std::map<std::string, FakeRegKey>> registryViews VARNOK_GUARDED_BY(mu);
  // HKEY_USERS, by "SID\\path": a user's keys are one key in both views.
  std::map<std::string, FakeRegKey> userRegistry VARNOK_GUARDED_BY(mu);
  std::vector<FakeRegRead> registryReads VARNOK_GUARDED_BY(mu);

  // service_config.h: configured program paths by service name
  std::map<std::string, std::string> serviceBinaryPaths VARNOK_GUARDED_BY(mu);

  // launch.h: names findProgram resolves (bare name -> path); paths are found when listed in
  // existingFiles. Launches answer with launchExitCode or launchErr.
  std::map<std::string, std::string> searchPath VARNOK_GUARDED_BY(mu);
  std::vector<std::string> existingFiles VARNOK_GUARDED_BY(mu);
  std::vector<FakeLaunch> launches VARNOK_GUARDED_BY(mu);
  uint32_t launchExitCode VARNOK_GUARDED_BY(mu) = 0;
  Error launchErr VARNOK_GUARDED_BY(mu);
  // Launches whose command line is listed here fail, as the system refuses to create them.
  std::vector<std::string> refusedCommandLines VARNOK_GUARDED_BY(mu);
  // Kept children by handle: whether each still runs (a fresh one does). Handles are never
  // reused, not even across resets; an unknown handle does not run.
  std::map<ChildHandle, bool> childrenRunning VARNOK_GUARDED_BY(mu);
  std::vector<ChildHandle> releasedChildren VARNOK_GUARDED_BY(mu);

  // library.h: libraries by full path, with their exports
  std::map<std::string, std::vector<std::string>> libraries VARNOK_GUARDED_BY(mu);
  // "load <path>", "InitProcessEvent <port>", ...
  std::vector<std::string> libraryCalls VARNOK_GUARDED_BY(mu);

  // tcp_owner.h: the TCP table (or its error), each process's session (a process not listed
  // has none: it is gone) and the program's own process identifier
  std::vector<TcpEndpoint> tcpRows VARNOK_GUARDED_BY(mu);
  Error tcpErr VARNOK_GUARDED_BY(mu);
  std::chrono::milliseconds tcpReadTime VARNOK_GUARDED_BY(mu) =
      std::chrono::milliseconds(0);        // how long a read of the table takes
  int tcpReads VARNOK_GUARDED_BY(mu) = 0;  // reads begun
  std::map<uint32_t, uint32_t> processSessions VARNOK_GUARDED_BY(mu);
  uint32_t processId VARNOK_GUARDED_BY(mu) = 4242;

  // process_table.h: the rows as the system lists them (or its error), the program's own
  // included when a test wants it; a path left empty is one that Windows would not disclose.
  std::vector<ProcessEntry> processRows VARNOK_GUARDED_BY(mu);
  Error processTableErr VARNOK_GUARDED_BY(mu);
  int processTableReads VARNOK_GUARDED_BY(mu) = 0;

  // ui.h
  std::vector<FakeMessageBox> messageBoxes VARNOK_GUARDED_BY(mu);
  int messageBoxResult VARNOK_GUARDED_BY(mu) = 1;
  // askYesNo: every box asked, in order. With yesNoAnswer set a box is answered with it at
  // once (timedOut: as though its time-out passed unanswered); without, a box stays open until
  // answerFakeYesNo or until its time-out passes. yesNoOpen: the boxes open now.
  std::vector<FakeYesNo> yesNoBoxes VARNOK_GUARDED_BY(mu);
  std::optional<YesNoAnswer> yesNoAnswer VARNOK_GUARDED_BY(mu) = YesNoAnswer::yes;
  int yesNoOpen VARNOK_GUARDED_BY(mu) = 0;
  std::vector<Notice> notices VARNOK_GUARDED_BY(mu);
  Error noticeErr VARNOK_GUARDED_BY(mu);
  bool trayCreateFails VARNOK_GUARDED_BY(mu) = false;
  bool trayShowFails VARNOK_GUARDED_BY(mu) = false;
  bool trayCreated VARNOK_GUARDED_BY(mu) = false;
  bool trayVisible VARNOK_GUARDED_BY(mu) = false;
  int trayIconResource VARNOK_GUARDED_BY(mu) = 0;
  std::string trayTooltip VARNOK_GUARDED_BY(mu);
  // separator label is empty
  std::vector<std::pair<std::string, uint32_t>> trayMenu VARNOK_GUARDED_BY(mu);
  // trayRunLoop calls onCommand with each of these ids, then returns loopResult.
  std::vector<uint32_t> trayClicks VARNOK_GUARDED_BY(mu);
  Error loopResult VARNOK_GUARDED_BY(mu);
  std::vector<std::string> trayCalls VARNOK_GUARDED_BY(mu);
};

FakeOs& fakeOs();
void resetFakeOs();

// Answers the box that askYesNo holds open (yesNoAnswer unset) as the user would; waits until
// one is open, at most bound, and returns false when none opened.
bool answerFakeYesNo(YesNoAnswer answer, std::chrono::milliseconds bound);
// Waits until at least `count` boxes have been asked in all, at most bound.
bool waitFakeYesNoAsked(size_t count, std::chrono::milliseconds bound);

}  // namespace varnok::port
