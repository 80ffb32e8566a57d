// The program's server as start-up runs it: its socket is opened and listening where start-up
// chooses the port, and the server's task serves that very socket.
#include <memory>

#include "app/startup.h"
#include "services/process_state.h"
#include "web/held_port.h"
#include "web/listener.h"
#include "web/server.h"

namespace varnok {

void addProgramServer(startupTasks& tasks) {
  auto held = std::make_shared<heldPort>();
  tasks.openServer = [held](int port) {
    *held = holdPort(kServerAddress, port);
    return serverSocket{held->port, held->err};
  };
  tasks.webserv = [held] {
    webserv(std::move(*held));
    serverEnded(localPort);
  };
}

}  // namespace varnok
