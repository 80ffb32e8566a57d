#include "app/tray_menu.h"

#include <string>

#include "services/process_state.h"
#include "services/shell.h"
#include "services/trace.h"
#include "port/ui.h"

namespace varnok {

void buildTrayMenu() {
  port::trayAddMenuItem("Quillo's VARNOK", kMenuBaseId + 0);
  port::trayAddMenuSeparator(kMenuBaseId + 1);
  port::trayAddMenuItem("관리페이지 열기", kMenuBaseId + 2);
  port::trayAddMenuItem("종료", kMenuBaseId + 3);
}

void onTrayCommand(uint32_t commandId) {
  traceEvent("menu-command", {{"id", std::to_string(commandId)}});
  switch (commandId) {
    case kMenuBaseId + 0:  // the product has no public home page yet: show its own page
    case kMenuBaseId + 2:
      openWeb("http://127.0.0.1:" + std::to_string(localPort));
      break;
    case kMenuBaseId + 3:
      shutdownVARNOK();
    default:
      break;
  }
}

}  // namespace varnok
