// Choosing a free loopback port: the system assigns one to a listener on localhost:0. Only
// IPv4 answers are used, since the server listens on 127.0.0.1.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/startup.h"

namespace varnok {

freePort findFreePort() {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  boost::system::error_code ec;
  ip::tcp::resolver resolver(io);
  auto results = resolver.resolve(ip::tcp::v4(), "localhost", "0", ec);
  if (ec) return {0, ec.message()};
  for (const auto& entry : results) {
    ip::tcp::acceptor acceptor(io);
    ip::tcp::endpoint ep = entry.endpoint();
    acceptor.open(ep.protocol(), ec);
    if (ec) continue;
    acceptor.bind(ep, ec);
    if (ec) continue;
    acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    ip::tcp::endpoint bound = acceptor.local_endpoint(ec);
    if (ec) continue;
    return {bound.port(), std::nullopt};
  }
  return {0, ec ? ec.message() : std::string("no address for localhost")};
}

}  // namespace varnok
