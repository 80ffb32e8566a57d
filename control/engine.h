// The stop and start passes over site profiles: stop the listed services and end the listed
// programs that run (and, when asked, run the uninstallers of services that cannot be
// stopped); start the listed services and programs that do not run. Each pass reports its
// counts in one notice (a stop's with the memory it freed) and one entry of an activity list
// (control/activity.h), with who asked for it.
#pragma once

#include "control/activity.h"
#include "control/uninstallers.h"
#include "store/records.h"

namespace varnok {

// What a pass did, as its notice reports it: programs ended or started, services stopped or
// started, services whose uninstaller was started. A started program or an uninstaller counts
// when its process was created; an ended program when every process of its name in VARNOK's
// session has ended; a service when it reached the stopped or the running state within the
// wait (control/services.h). What was attempted and failed is not counted.
struct passCounts {
  int programs = 0;
  int services = 0;
  int removals = 0;
  bool operator==(const passCounts&) const = default;
};

// One pass each, recorded in log when one is given; a stop pass follows the uninstallers it
// starts in uninstallers. Nothing here keeps passes from overlapping: the program's passes are
// run through its passRunner (control/pass_runner.h).
void processSvcStop(uninstallerRecord& uninstallers, const OptList<oneTarget>& targets,
                    passTrigger by = passTrigger::page, activityLog* log = nullptr);
void processSvcStart(const OptList<oneTarget>& targets, passTrigger by = passTrigger::page,
                     activityLog* log = nullptr);

// The same passes, telling what they did.
passCounts runStopPass(uninstallerRecord& uninstallers, const OptList<oneTarget>& targets,
                       passTrigger by = passTrigger::page, activityLog* log = nullptr);
passCounts runStartPass(const OptList<oneTarget>& targets, passTrigger by = passTrigger::page,
                        activityLog* log = nullptr);

}  // namespace varnok
