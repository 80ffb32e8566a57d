// The settings' replacement (see settings.h).
#include "actions/settings.h"

#include "actions/held.h"
#include "control/autostart.h"
#include "control/pass_runner.h"

namespace varnok {

saveOutcome replaceSettings(programParts& parts, const varnokConfig& record,
                            std::string_view text) {
  const bool wasHeld = appConfig.BootHold;
  saveOutcome saved = replaceConfig(appConfig, record, text);
  followHeldSetting(parts, wasHeld);
  parts.passes.watch().tell();  // the tray icon's tooltip names the settings
  return saved;
}

}  // namespace varnok
