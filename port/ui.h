// The desktop: message box, desktop notices and the notification-area icon with its menu.
// Texts are UTF-8 here and UTF-16 at the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "port/error.h"

namespace varnok::port {

int messageBox(uintptr_t owner, const std::string& text, const std::string& caption,
               uint32_t style);

// A question for the user at the desktop, answered in a window of the program's own.
enum class YesNoAnswer { yes, no, timedOut };
struct YesNoResult {
  YesNoAnswer answer = YesNoAnswer::no;
  Error err;  // the box could not be shown; the answer is then no
};
// A standard Yes/No message box without an owner, on top of other windows and brought to the
// foreground, with "No" as the default button (or, with defaultYes, "Yes" and a question
// mark instead of the warning sign). It runs on a thread of its own; when timeout passes
// without an answer it is ended as if its default button had been pressed (timedOut).
// Returns once the box has gone.
YesNoResult askYesNo(const std::string& text, const std::string& caption,
                     std::chrono::milliseconds timeout, bool defaultYes = false);

struct Notice {
  std::string appId;  // application identity shown with the notice
  std::string title;
  std::string message;
  std::string iconPath;  // absolute path of a PNG file
  std::string duration;  // "short" or "long"
};
// Hands the notice to the system's notification service and returns after the hand-over.
Error showNotice(const Notice& notice);

// The tray object: a hidden window on the calling (main) thread that owns the icon and menu.
Error trayCreate();
bool trayExists();
// Shows the icon: the icon group resourceId of the executable (the standard application icon
// when it is missing) with the tooltip. Waits a bounded time for the taskbar to be ready.
Error trayShow(int resourceId, const std::string& tooltip);
void trayAddMenuItem(const std::string& label, uint32_t commandId);
void trayAddMenuSeparator(uint32_t commandId);
// Runs the message loop on the calling thread. A right button release over the icon opens the
// menu at the pointer, a left one once the double-click time has passed without a second
// click; a chosen entry calls onCommand with its identifier, inside
// the dispatch; onMenuOpened is told each time the menu opens. Returns when the loop ends:
// an error when fetching messages failed.
Error trayRunLoop(const std::function<void(uint32_t)>& onCommand,
                  const std::function<void()>& onMenuOpened);
Error trayRemove();

// Shows another icon group of the executable and another tooltip on the visible icon (from
// any task); kept for when the icon comes back. The system shows at most 127 UTF-16 units of
// the tooltip.
Error trayUpdate(int resourceId, const std::string& tooltip);
// Sets or clears the check mark of a menu row.
void traySetMenuChecked(uint32_t commandId, bool checked);
// Told on the main thread, inside the dispatch, when the icon is double-clicked with the left
// button (the menu then does not open). Set before trayRunLoop.
void trayOnDoubleClick(std::function<void()> onDoubleClick);

}  // namespace varnok::port
