// The program's server as start-up runs it: its socket is bound where start-up chooses the
// port and listens once the component has loaded, and the server's task serves that very
// socket; the page's "종료" ends the program as the tray menu's does.
#include <memory>
#include <vector>

#include "actions/program_parts.h"
#include "app/consent_box.h"
#include "app/quit.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "services/process_state.h"
#include "services/trace.h"
#include "web/held_port.h"
#include "web/listener.h"
#include "web/server.h"

namespace varnok {

void addProgramServer(startupTasks& tasks, programParts& parts) {
  auto held = std::make_shared<heldPort>();
  tasks.openServer = [held](int port) {
    *held = holdPort(kServerAddress, port);
    return serverSocket{held->port, held->err};
  };
  tasks.listenServer = [held] { return listenOn(*held); };
  tasks.webserv = [held, &parts] {
    webSetup setup = programServerSetup();
    setup.capture = &parts.capture;
    setup.bootHold = &parts.bootHold;
    // The page's "종료" asks about the plug-ins first, as the tray menu's does.
    setup.shutdown = [] { shutdownVARNOK(); };
    setup.quitAsking = [&parts] { quitAsking(parts); };
    // Profiles get programs or services only with the user's yes in VARNOK's own box.
    parts.askConsent = [box =
                            std::make_shared<consentBox>()](const std::vector<consentItem>& items) {
      return box->askStoreConsent(items);
    };
    setup.profiles = &parts.profiles;
    setup.passes = &parts.passes;
    setup.activity = &parts.activity;
    setup.browsers = &parts.browsers;
    setup.detection = &parts.detection;
    setup.parts = &parts;
    if (Error e = runWebServer(std::move(*held), setup))
      traceEvent("server-ended", {{"error", *e}});
    serverEnded(localPort);
  };
}

}  // namespace varnok
