#include "app/boot_give_back.h"

#include <algorithm>

#include "actions/held.h"
#include "app/startup.h"
#include "control/boot_hold.h"
#include "port/system.h"
#include "store/boot_hold_record.h"

namespace varnok {

bool isGiveBackBootRun(const std::vector<std::string>& args) {
  return args.size() == 2 && args[1] == kGiveBackBootSwitch;
}

int runGiveBackBoot() {
  fixWorkingDirectory();
  // The running copy keeps its record in memory: it would write over what this run gives back.
  port::MutexResult mutex = port::createNamedMutex(kMutexName);
  if (mutex.alreadyExisted) {
    port::printLine("VARNOK runs: nothing given back");
    return kGiveBackRunning;
  }
  programParts parts;  // this run's: the record beside the executable
  bootHoldOutcome out = giveBackHeld(parts);
  // A record that does not read is kept as it is: what it holds back stays so, and the
  // uninstaller must not take this run for a give-back.
  if (std::any_of(out.failures.begin(), out.failures.end(), [](const bootHoldFailure& f) {
        return f.Kind == "record" && f.Action == "read";
      })) {
    port::printLine(out.failures.front().Error);
    port::printLine("nothing given back: the record " + bootHoldFilePath() +
                    " does not read and is kept as it is");
    return kGiveBackUnread;
  }
  for (const bootHoldFailure& f : out.failures)
    port::printLine(f.Kind + " " + f.Name + ": " + f.Action + " failed: " + f.Error);
  port::printLine("given back " + std::to_string(out.restored) + ", dropped " +
                  std::to_string(out.dropped) + ", failed " + std::to_string(out.failures.size()));
  return out.failures.empty() ? kGiveBackDone : kGiveBackLeft;
}

}  // namespace varnok
