// The listeners of the server's event loop: each accepts connections on its socket and starts
// a session for each, until the loop stops. A failed accept never ends listening; a socket that
// has stopped listening is opened again on the same address and port.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "port/error.h"
#include "web/held_port.h"
#include "web/session.h"

namespace varnok {

// Opens and binds endpoint without listening, holding the port for this socket alone (IPv6
// sockets take IPv6 only): a connection to it is refused until it listens.
Error bindAcceptor(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& endpoint);

// Opens, binds and listens on endpoint, holding the port for this socket alone (IPv6 sockets
// take IPv6 only).
Error openAcceptor(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& endpoint);

// True while the socket is open and listening.
bool stillListening(boost::asio::ip::tcp::acceptor& acceptor);

// Starts accepting on acceptor, which listens on endpoint and must outlive the loop's run.
// After a failed accept the next one is tried a little later. When the socket no longer
// listens, it is opened again at once; when that keeps failing for kReopenFor, the error goes
// to hub->lost and the loop is stopped.
void startListener(boost::asio::ip::tcp::acceptor& acceptor,
                   const boost::asio::ip::tcp::endpoint& endpoint, std::shared_ptr<sessionHub> hub);

}  // namespace varnok
