#include "app/quit_copy.h"

#include <chrono>

#include "app/tray_menu.h"

namespace varnok {

launchMode launchModeOf(const std::vector<std::string>& args) {
  bool quit = false;
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--quit") quit = true;
  if (!quit) return launchMode::start;
  return args.size() == 2 ? launchMode::quit : launchMode::refused;
}

quitOutcome quitOwnCopy(const quitSystem& sys, uint32_t waitMs) {
  quitOutcome out;
  port::PathResult own = sys.exePath();
  if (own.err) {
    out.status = kQuitStillRuns;
    out.summary = "--quit: own path unknown: " + *own.err;
    return out;
  }

  std::vector<uintptr_t> waiting;
  for (const port::TrayWindow& w : sys.trayWindows()) {
    port::OpenedProcess p = sys.openProcess(w.pid);
    if (p.err) continue;  // not verifiable, so not ours to ask
    port::PathResult image = sys.processImagePath(p.handle);
    // Open, the process keeps its id: the window must still belong to it.
    bool ours =
        !image.err && sys.samePath(image.path, own.path) && sys.windowProcessId(w.window) == w.pid;
    if (!ours) {
      sys.closeProcess(p.handle);
      continue;
    }
    ++out.asked;
    if (sys.postTrayCommand(w.window, kQuitNowCommandId)) {
      ++out.stillRunning;
      sys.closeProcess(p.handle);
      continue;
    }
    waiting.push_back(p.handle);
  }

  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(waitMs);
  for (uintptr_t h : waiting) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    port::ProcessEnd end =
        sys.waitForProcess(h, left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0);
    if (!end.ended || end.err)
      ++out.stillRunning;
    else if (end.status == 0)
      ++out.endedInOrder;
    else
      ++out.endedOtherwise;
    sys.closeProcess(h);
  }

  out.status = out.stillRunning > 0 ? kQuitStillRuns : kQuitNoneRuns;
  out.summary = "--quit: " + own.path + ": asked " + std::to_string(out.asked) + ", ended " +
                std::to_string(out.endedInOrder) + " in order and " +
                std::to_string(out.endedOtherwise) + " otherwise, still running " +
                std::to_string(out.stillRunning);
  return out;
}

}  // namespace varnok
