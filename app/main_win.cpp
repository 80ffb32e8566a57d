// The Windows entry point: a GUI-subsystem program without a console.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "actions/passes.h"
#include "actions/program_parts.h"
#include "app/boot_give_back.h"
#include "app/quit_copy.h"
#include "app/second_start.h"
#include "app/start_all.h"
#include "app/startup.h"
#include "control/boot_hold.h"
#include "control/engine.h"
#include "detect/detection_loop.h"
#include "port/win/text_win.h"
#include "services/shell.h"
#include "services/trace.h"
#include "store/target_store.h"

namespace {

// The DPI awareness that the manifest gave the main thread, for the trace: the tray icon and
// the boxes are drawn at the monitor's scale only when it is per-monitor.
const char* dpiAwarenessName() {
  DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    return "per-monitor-v2";
  switch (GetAwarenessFromDpiAwarenessContext(context)) {
    case DPI_AWARENESS_PER_MONITOR_AWARE:
      return "per-monitor";
    case DPI_AWARENESS_SYSTEM_AWARE:
      return "system";
    case DPI_AWARENESS_UNAWARE:
      return "unaware";
    default:
      return "unknown";
  }
}

// The running copies on this desktop, as "--quit" and a second start see them.
varnok::quitSystem runningCopies() {
  namespace port = varnok::port;
  varnok::quitSystem sys;
  sys.exePath = port::exePath;
  sys.trayWindows = port::trayWindows;
  sys.windowProcessId = port::windowProcessId;
  sys.openProcess = port::openProcess;
  sys.closeProcess = port::closeProcess;
  sys.processImagePath = port::processImagePath;
  sys.postTrayCommand = port::postTrayCommand;
  sys.waitForProcess = port::waitForProcess;
  sys.samePath = port::samePath;
  return sys;
}

// A start while VARNOK runs: the running copy opens its page; a copy of another folder is named
// to the user, who may have meant this one.
void secondStart() {
  varnok::secondStartOutcome out = varnok::openRunningPage(runningCopies());
  varnok::traceEvent("second-start", {{"asked", std::to_string(out.asked)},
                                      {"own", out.ownCopy ? "1" : "0"},
                                      {"copy", out.copyPath}});
  varnok::port::printLine(out.summary);
  if (out.asked > 0 && !out.ownCopy)
    varnok::winMsgBox(0, varnok::otherCopyText(out.copyPath), "VARNOK",
                      MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Neither DLLs nor programs are looked up in the current directory first.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);

  std::vector<std::string> args;
  int argc = 0;
  if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) args.push_back(varnok::port::toUtf8(argv[i]));
    LocalFree(argv);
  }
  // "--start-all" runs one start pass and ends, for the uninstaller.
  if (varnok::asksStartAll(args)) return varnok::runStartAll(args);
  // "--quit" asks the copy that runs from this file to end and never starts the program.
  switch (varnok::launchModeOf(args)) {
    case varnok::launchMode::quit: {
      varnok::quitOutcome out = varnok::quitOwnCopy(runningCopies(), varnok::kQuitWaitMs);
      varnok::port::printLine(out.summary);
      return out.status;
    }
    case varnok::launchMode::refused:
      varnok::port::printLine("--quit takes no other argument");
      return varnok::kQuitRefused;
    case varnok::launchMode::start:
      break;
  }
  // "--give-back-boot" gives back what VARNOK holds back from Windows' start-up, and ends.
  if (varnok::isGiveBackBootRun(args)) return varnok::runGiveBackBoot();
  varnok::traceEvent("dpi-awareness", {{"awareness", dpiAwarenessName()}});
  // The program's one set of owners: never freed, as tasks may use it while the process ends.
  varnok::programParts& parts = *new varnok::programParts;
  varnok::startupTasks tasks;
  varnok::addProgramServer(tasks, parts);
  tasks.startDetection = [&parts] { parts.detection.startSiteDetection(); };
  tasks.bootHold = [&parts] { varnok::followBootHoldAtStart(parts.bootHold, parts.profiles); };
  tasks.stopAllPass = [&parts](varnok::passTurn& turn) {
    varnok::stopAll(parts, turn, varnok::passTrigger::startup);
  };
  tasks.secondStart = secondStart;
  tasks.followState = true;
  tasks.greetFirstStart = true;
  return varnok::runVarnok(args, tasks, parts);
}
