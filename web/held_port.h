// The server's socket as start-up holds it until the server runs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

#include "port/error.h"

namespace varnok {

// The server's socket, bound before the server runs, with the event loop it belongs to.
// Start-up binds it where it chooses the port and hands it to the server, so the port that the
// component and the page are told is held from that moment on: no other program can take it
// in between. It listens only once the program is sure to run on (listenOn): until then a
// connection is refused at once instead of waiting for an answer that may never come; after
// that, connections that come before the server runs wait in the socket's queue.
struct heldPort {
  std::shared_ptr<boost::asio::io_context> io;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  // With 127.0.0.1: [::1] at the same port too, when the system has it (browsers try it first
  // for "localhost"); null otherwise.
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor6;
  std::string address;
  int port = 0;            // the port it holds
  bool listening = false;  // listenOn has made both sockets listen
  Error err;               // it could not be held (or could not listen); nothing is held
};

// Binds address:port now, without listening; port 0 takes a free port that the system
// assigns.
heldPort holdPort(const std::string& address, int port);

// Makes the held sockets listen ([::1] is let go when it cannot); nothing when they do
// already. On failure nothing is held any more.
Error listenOn(heldPort& held);

}  // namespace varnok
