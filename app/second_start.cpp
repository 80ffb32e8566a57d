#include "app/second_start.h"

#include <utility>
#include <vector>

#include "app/notice_texts.h"
#include "app/tray_menu.h"

namespace varnok {

secondStartOutcome openRunningPage(const quitSystem& sys) {
  secondStartOutcome out;
  port::PathResult own = sys.exePath();
  // The windows that can be asked, each with its process's executable.
  std::vector<std::pair<uintptr_t, std::string>> others;
  for (const port::TrayWindow& w : sys.trayWindows()) {
    port::OpenedProcess p = sys.openProcess(w.pid);
    if (p.err) continue;
    port::PathResult image = sys.processImagePath(p.handle);
    bool same = sys.windowProcessId(w.window) == w.pid && !image.err;
    sys.closeProcess(p.handle);
    if (!same) continue;
    if (!own.err && sys.samePath(image.path, own.path)) {
      out.ownCopy = !sys.postTrayCommand(w.window, kOpenPageCommandId);
      if (out.ownCopy) {
        out.asked = 1;
        out.summary = "second start: asked the copy of " + own.path + " to open its page";
        return out;
      }
      continue;
    }
    others.emplace_back(w.window, image.path);
  }
  for (const auto& [window, path] : others) {
    if (sys.postTrayCommand(window, kOpenPageCommandId)) continue;
    if (out.asked++ == 0) out.copyPath = path;
  }
  out.summary = out.asked ? "second start: asked " + std::to_string(out.asked) + " other cop" +
                                (out.asked == 1 ? "y" : "ies") + ", first " + out.copyPath +
                                ", to open its page"
                          : "second start: no running copy's tray window found";
  return out;
}

std::string otherCopyText(const std::string& copyPath) {
  return texts::kOtherCopyBefore + copyPath + texts::kOtherCopyAfter;
}

}  // namespace varnok
