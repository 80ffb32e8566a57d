// The stop and start passes over site profiles: stop the listed services and end the listed
// programs that run (and, when asked, run the uninstallers of services that cannot be
// stopped); start the listed services and programs that do not run. Each pass reports its
// counts in one notice.
#pragma once

#include "store/records.h"

namespace varnok {

void processSvcStop(const OptList<oneTarget>& targets);
void processSvcStart(const OptList<oneTarget>& targets);

}  // namespace varnok
