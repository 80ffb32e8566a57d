#include "app/first_run.h"

#include "app/tray_menu.h"
#include "services/locking.h"
#include "services/shell.h"
#include "services/trace.h"
#include "store/target_store.h"

namespace varnok {

bool opensPageAtFirstStart(bool profileFileExists, bool bootOpenWeb) {
  return !profileFileExists && !bootOpenWeb;
}

void greetAtFirstStart(profileStore& profiles) {
  openWeb(adminPageUrl());
  saveOutcome saved = profiles.saveTargetData();
  traceEvent("first-start", {{"profileFile", saved.err ? *saved.err : "written"}});
}

}  // namespace varnok
