// The server's socket as start-up holds it until the server runs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

#include "port/error.h"

namespace varnok {

// The server's socket, open and listening before the server runs, with the event loop it
// belongs to. Start-up opens it where it chooses the port and hands it to the server, so the
// port that the component and the page are told is held from that moment on: no other
// program can take it in between. Connections that come before the server runs wait in the
// socket's queue.
struct heldPort {
  std::shared_ptr<boost::asio::io_context> io;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  // With 127.0.0.1: [::1] at the same port too, when the system has it (browsers try it first
  // for "localhost"); null otherwise.
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor6;
  std::string address;
  int port = 0;  // the port it listens on
  Error err;     // it could not listen; nothing is held
};

// Listens on address:port now; port 0 takes a free port that the system assigns.
heldPort holdPort(const std::string& address, int port);

}  // namespace varnok
