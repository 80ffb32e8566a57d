#include "web/listener.h"

#include <chrono>
#include <utility>

namespace varnok {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

struct listener : std::enable_shared_from_this<listener> {
  listener(tcp::acceptor& a, std::shared_ptr<sessionHub> h) : acceptor(a), hub(std::move(h)) {}

  // After a failed accept (out of sockets, for example) the next one waits a little, so the
  // loop does not spin; the loop's driver starts it.
  void acceptNext() {
    acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket sock) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        self->hub->retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        self->hub->retryAccept = [self] { self->acceptNext(); };
        return;
      }
      try {
        startSession(self->hub, std::move(sock));
      } catch (...) {
        // The connection goes with its socket; the listener goes on.
      }
      self->acceptNext();
    });
  }

  tcp::acceptor& acceptor;
  std::shared_ptr<sessionHub> hub;
};

}  // namespace

void startListener(tcp::acceptor& acceptor, std::shared_ptr<sessionHub> hub) {
  std::make_shared<listener>(acceptor, std::move(hub))->acceptNext();
}

}  // namespace varnok
