// A start while VARNOK runs already: instead of starting, it asks the running copy to open
// its own admin page, through that copy's tray window and the command of its menu row
// "관리페이지 열기". The running copy knows its port and its page's token; the second start
// learns neither and opens nothing itself, so a window that only pretends to be VARNOK's gets
// a command that it can do nothing with.
#pragma once

#include <string>

#include "app/quit_copy.h"

namespace varnok {

struct secondStartOutcome {
  int asked = 0;         // tray windows asked to open their page
  bool ownCopy = false;  // the copy asked runs from this very executable file
  std::string copyPath;  // otherwise: the executable of the copy asked (another folder)
  std::string summary;   // one line for the trace
};

// Asks the copy of this executable file when one runs on this desktop; otherwise every other
// VARNOK tray window whose process could be opened, naming the first one's executable. A
// window counts only when it still belongs to the process it was found with.
secondStartOutcome openRunningPage(const quitSystem& sys);

// The text of the message box that tells a second start from another folder which copy runs.
std::string otherCopyText(const std::string& copyPath);

}  // namespace varnok
