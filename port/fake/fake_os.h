// In-memory stand-ins for the operating-system layer, used by the host build and the unit
// tests. Tests script the answers (paths, mutex, registry, launches, tray) and inspect what
// the program asked for. Every member is guarded by mu.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/error.h"
#include "port/ui.h"

namespace varnok::port {

// Thrown by the fake exitProcess so that a test can observe the exit status.
struct FakeExit {
  int status;
};

struct FakeLaunch {
  std::string programPath;
  std::string commandLine;
  bool wait = false;
};

struct FakeMessageBox {
  uintptr_t owner;
  std::string text, caption;
  uint32_t style;
};

struct FakeOs {
  std::recursive_mutex mu;

  // system.h
  std::optional<std::string> exePath = "C:\\Apps\\VARNOK.exe";
  std::optional<std::string> currentDir = "C:\\Apps";
  std::string systemDirectory = "C:\\Windows\\system32";
  std::vector<std::string> setCurrentDirCalls;
  bool mutexExists = false;
  Error mutexErr;
  std::vector<std::string> mutexesCreated;
  std::map<std::string, std::string> env;
  std::vector<std::string> printed;

  // registry.h: HKLM keys that exist, and their string values
  std::map<std::string, std::map<std::string, std::string>> registry;
  std::vector<uint32_t> registryAccess;  // access masks asked for, in order

  // launch.h: names findProgram resolves (bare name -> path); paths are found when listed in
  // existingFiles. Launches answer with launchExitCode or launchErr.
  std::map<std::string, std::string> searchPath;
  std::vector<std::string> existingFiles;
  std::vector<FakeLaunch> launches;
  uint32_t launchExitCode = 0;
  Error launchErr;

  // library.h: libraries by full path, with their exports
  std::map<std::string, std::vector<std::string>> libraries;
  std::vector<std::string> libraryCalls;  // "load <path>", "InitProcessEvent <port>", ...

  // ui.h
  std::vector<FakeMessageBox> messageBoxes;
  int messageBoxResult = 1;
  std::vector<Notice> notices;
  Error noticeErr;
  bool trayCreateFails = false;
  bool trayShowFails = false;
  bool trayCreated = false;
  bool trayVisible = false;
  int trayIconResource = 0;
  std::string trayTooltip;
  std::vector<std::pair<std::string, uint32_t>> trayMenu;  // separator label is empty
  // trayRunLoop calls onCommand with each of these ids, then returns loopResult.
  std::vector<uint32_t> trayClicks;
  Error loopResult;
  std::vector<std::string> trayCalls;
};

FakeOs& fakeOs();
void resetFakeOs();

}  // namespace varnok::port
