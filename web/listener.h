// The listener of the server's event loop: accepts connections on an open acceptor and starts
// a session for each, until the loop stops.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "web/session.h"

namespace varnok {

// Starts accepting on acceptor, which must outlive the loop's run.
void startListener(boost::asio::ip::tcp::acceptor& acceptor, std::shared_ptr<sessionHub> hub);

}  // namespace varnok
