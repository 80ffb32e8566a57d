#include "app/tray_menu.h"

#include <string>

#include "port/ui.h"
#include "services/process_state.h"
#include "services/shell.h"
#include "services/trace.h"

namespace varnok {

void buildTrayMenu() {
  port::trayAddMenuItem("Quillo's VARNOK", kMenuBaseId + 0);
  port::trayAddMenuSeparator(kMenuBaseId + 1);
  port::trayAddMenuItem("관리페이지 열기", kMenuBaseId + 2);
  port::trayAddMenuItem("종료", kQuitCommandId);
}

void onTrayCommand(uint32_t commandId) {
  traceEvent("menu-command", {{"id", std::to_string(commandId)}});
  switch (commandId) {
    case kMenuBaseId + 0:  // the product has no public home page yet: show its own page
    case kMenuBaseId + 2:
      openWeb("http://127.0.0.1:" + std::to_string(localPort));
      break;
    case kQuitCommandId:
      shutdownVARNOK();
    default:
      break;
  }
}

}  // namespace varnok
