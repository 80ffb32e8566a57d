#include "app/tray_menu.h"

#include "app/notice_texts.h"
#include "app/parts.h"
#include "app/quit.h"
#include "app/shutdown.h"
#include "control/autostart.h"
#include "control/engine.h"
#include "port/ui.h"
#include "services/locking.h"
#include "services/process_state.h"
#include "services/shell.h"
#include "services/state_watch.h"
#include "services/task.h"
#include "services/trace.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"

namespace varnok {

namespace {

// "브라우저 감시" as the page's check box does it: every setting as it is, with DetectWeb
// turned over, saved whole, with the notice of a save that failed.
void toggleDetectWeb(passRunner& passes) {
  varnokConfig config = appConfig.snapshot();
  config.DetectWeb = !config.DetectWeb;
  saveOutcome saved = replaceConfig(appConfig, config, encodeJson(config));
  traceEvent("menu-detect-web", {{"on", appConfig.DetectWeb ? "1" : "0"}});
  (void)saved;  // replaceConfig tells the user of a refused or failed save itself
  passes.watch().tell();
}

}  // namespace

std::string adminPageUrl() {
  return "http://127.0.0.1:" + std::to_string(localPort);
}

std::vector<trayMenuRow> trayMenuRows() {
  return {{"Quillo's VARNOK", kMenuBaseId + 0},
          {"", kMenuBaseId + 1},
          {"관리페이지 열기", kOpenPageCommandId},
          {"종료", kQuitCommandId},
          {"", kMenuBaseId + 4},
          {texts::kMenuAllStop, kAllStopCommandId},
          {texts::kMenuAllStart, kAllStartCommandId},
          {texts::kMenuDetectWeb, kDetectWebCommandId}};
}

void buildTrayMenu() {
  for (const trayMenuRow& row : trayMenuRows()) {
    if (row.label.empty())
      port::trayAddMenuSeparator(row.commandId);
    else
      port::trayAddMenuItem(row.label, row.commandId);
  }
  onTrayMenuOpening();
}

void onTrayMenuOpening() {
  port::traySetMenuChecked(kDetectWebCommandId, appConfig.DetectWeb);
}

void runTrayCommand(programParts& parts, uint32_t commandId) {
  switch (commandId) {
    case kMenuBaseId + 0:  // the product's home page is its help page, served beside the page
      openWeb(adminPageUrl() + "/help.html");
      break;
    case kOpenPageCommandId:
      openWeb(adminPageUrl());
      break;
    case kQuitCommandId:
      quitAsking(parts);
      break;
    case kQuitNowCommandId:
      shutdownVARNOK();
    case kAllStopCommandId:
      parts.passes.processSvcStop(parts.profiles.copy().targets, passTrigger::tray);
      break;
    case kAllStartCommandId:
      parts.passes.processSvcStart(parts.profiles.copy().targets, passTrigger::tray);
      break;
    case kDetectWebCommandId:
      toggleDetectWeb(parts.passes);
      break;
    default:
      break;
  }
}

void onTrayCommand(programParts& parts, uint32_t commandId) {
  traceEvent("menu-command", {{"id", std::to_string(commandId)}});
  switch (commandId) {
    case kAllStopCommandId:
    case kAllStartCommandId:
    case kDetectWebCommandId:
      // A pass or a settings write takes seconds: the icon's loop goes on meanwhile. Without
      // a task of its own it runs here.
      if (startTask([&parts, commandId] { runTrayCommand(parts, commandId); }))
        runTrayCommand(parts, commandId);
      break;
    default:
      runTrayCommand(parts, commandId);
      break;
  }
}

void onTrayDoubleClick() {
  traceEvent("tray-double-click", {});
  openWeb(adminPageUrl());
}

}  // namespace varnok
