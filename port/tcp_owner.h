// Which process owns each IPv4 TCP endpoint of the machine, and which Windows session a
// process runs in: what the server needs to tell whether a loopback client belongs to the
// user's own session.
#pragma once

#include <cstdint>
#include <vector>

#include "port/error.h"

namespace varnok::port {

// One row of the system's IPv4 TCP table. Addresses are in host order (127.0.0.1 is
// 0x7F000001); remote ones are 0 for a listening socket. ownerPid is 0 when the system does
// not name the owner.
struct TcpEndpoint {
  uint32_t localAddress = 0;
  uint16_t localPort = 0;
  uint32_t remoteAddress = 0;
  uint16_t remotePort = 0;
  bool listening = false;
  uint32_t ownerPid = 0;
};

struct TcpTable {
  std::vector<TcpEndpoint> rows;
  Error err;
};

// Every IPv4 TCP endpoint, listening and connected, with its owning process.
TcpTable tcpEndpoints();

struct SessionId {
  uint32_t session = 0;
  Error err;
};

// The session of a process; an error when it is gone or cannot be asked.
SessionId processSession(uint32_t pid);

uint32_t currentProcessId();

}  // namespace varnok::port
