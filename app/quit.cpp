#include "app/quit.h"

#include <atomic>

#include "actions/passes.h"
#include "actions/program_parts.h"
#include "app/notice_texts.h"
#include "app/shutdown.h"
#include "control/engine.h"
#include "port/ui.h"
#include "services/locking.h"
#include "services/trace.h"

namespace varnok {

namespace {

// Lets go of the one quit in progress when its caller's stack unwinds (never in the program,
// where the end of the process comes first).
struct quitTurn {
  std::atomic<bool>& quitting;
  ~quitTurn() { quitting = false; }
};

const char* answerText(port::YesNoAnswer a) {
  switch (a) {
    case port::YesNoAnswer::yes:
      return "yes";
    case port::YesNoAnswer::no:
      return "no";
    case port::YesNoAnswer::timedOut:
      return "timed-out";
  }
  return "?";
}

}  // namespace

void quitAsking(programParts& parts) {
  if (parts.quitting.exchange(true)) return;
  quitTurn turn{parts.quitting};
  port::YesNoResult r =
      port::askYesNo(texts::kQuitQuestion, texts::kQuitCaption, kQuitAskTimeout, true);
  // A box that could not be shown, or no answer: the default, so that no site is left without
  // its plug-ins.
  bool startThem = r.err || r.answer != port::YesNoAnswer::no;
  traceEvent("quit-asked", {{"answer", r.err ? "no-box" : answerText(r.answer)},
                            {"start", startThem ? "1" : "0"}});
  if (startThem) {
    startAll(parts, passTrigger::tray);
  }
  shutdownVARNOK();
}

}  // namespace varnok
