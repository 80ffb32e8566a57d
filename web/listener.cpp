#include "web/listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace varnok {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using clock_type = std::chrono::steady_clock;

namespace {

// How long a lost listening socket is tried again before the server gives up, and the pauses
// between the tries.
constexpr std::chrono::seconds kReopenFor{10};
constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLastPause{1000};
// Accepts tried again at once after failures in a row before the listener pauses.
constexpr int kAtOnceInARow = 4096;

std::string where(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

struct listener : std::enable_shared_from_this<listener> {
  listener(tcp::acceptor& a, tcp::endpoint e, std::shared_ptr<sessionHub> h)
      : acceptor(a), endpoint(std::move(e)), hub(std::move(h)) {}

  void acceptNext() {
    acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket sock) {
      if (ec == asio::error::operation_aborted && !self->acceptor.is_open()) return;
      if (ec) return self->acceptFailed(ec);
      self->pause = kFirstPause;
      self->failedInARow = 0;
      try {
        startSession(self->hub, std::move(sock));
      } catch (...) {
        // The connection goes with its socket; the listener goes on.
      }
      self->acceptNext();
    });
  }

  // A connection reset or aborted before it was taken: the next accept comes at once (each
  // such failure uses up one waiting connection, and a client may send thousands). The
  // process out of sockets or memory for a moment, or failures that keep coming: the next
  // accept comes a little later, so the loop does not spin. A socket that no longer listens
  // is opened again.
  void acceptFailed(const error_code& ec) {
    if (stillListening(acceptor)) {
      const bool shortage = ec == asio::error::no_descriptors || ec == asio::error::no_memory ||
                            ec == asio::error::no_buffer_space ||
                            ec == boost::system::errc::too_many_files_open_in_system;
      if (!shortage && ++failedInARow < kAtOnceInARow) return acceptNext();
      failedInARow = 0;
      later(kFirstPause, [self = shared_from_this()] { self->acceptNext(); });
      return;
    }
    lostSince = clock_type::now();
    lastError = "accept on " + where(endpoint) + ": " + ec.message();
    reopen();
  }

  void reopen() {
    error_code ignored;
    acceptor.close(ignored);
    Error e = openAcceptor(acceptor, endpoint);
    if (!e) {
      pause = kFirstPause;
      return acceptNext();
    }
    lastError = *e;
    if (clock_type::now() - lostSince >= kReopenFor) {
      hub->lost = lastError;
      static_cast<asio::io_context&>(acceptor.get_executor().context()).stop();
      return;
    }
    later(pause, [self = shared_from_this()] { self->reopen(); });
    pause = std::min(pause * 2, kLastPause);
  }

  void later(std::chrono::milliseconds after, std::function<void()> step) {
    hub->retries.push_back({clock_type::now() + after, std::move(step)});
  }

  tcp::acceptor& acceptor;
  const tcp::endpoint endpoint;
  std::shared_ptr<sessionHub> hub;
  std::chrono::milliseconds pause = kFirstPause;
  int failedInARow = 0;  // accepts that failed since the last one that did not
  clock_type::time_point lostSince;
  std::string lastError;
};

}  // namespace

namespace {

// Opens and binds endpoint. reuse: elsewhere than on Windows, a port that connections of an
// earlier socket still linger on may be bound again (Linux then lets a second socket that asks
// the same bind it too as long as neither listens, so a socket held before it listens does
// not ask).
Error bindTo(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, [[maybe_unused]] bool reuse) {
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return "listen " + where(endpoint) + ": " + ec.message();
#ifdef _WIN32
  // Windows lets a second socket bind a port in use when SO_REUSEADDR is set; ask for the
  // port alone instead (before the bind, as Windows requires; Asio sets SO_REUSEADDR only
  // when asked to).
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                      ec);
#else
  if (reuse) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  ec.clear();
  acceptor.bind(endpoint, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return "listen " + where(endpoint) + ": " + ec.message();
  }
  return std::nullopt;
}

Error listenOn(tcp::acceptor& acceptor) {
  error_code ec;
  tcp::endpoint at = acceptor.local_endpoint(ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return std::nullopt;
  error_code ignored;
  acceptor.close(ignored);
  return "listen " + where(at) + ": " + ec.message();
}

}  // namespace

Error bindAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  return bindTo(acceptor, endpoint, false);
}

Error openAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  if (Error e = bindTo(acceptor, endpoint, true)) return e;
  return listenOn(acceptor);
}

heldPort holdPort(const std::string& address, int port) {
  heldPort held;
  held.address = address;
  const std::string where = "listen " + address + ":" + std::to_string(port) + ": ";
  error_code ec;
  asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) {
    held.err = where + ec.message();
    return held;
  }
  if (port < 0 || port > 65535) {
    held.err = where + "port out of range";
    return held;
  }
  // One task runs the loop (runWebServer).
  held.io = std::make_shared<asio::io_context>(1);
  held.acceptor = std::make_shared<tcp::acceptor>(*held.io);
  tcp::endpoint local;
  if (Error e = bindAcceptor(*held.acceptor, {ip, static_cast<unsigned short>(port)})) {
    held.err = e;
  } else if (local = held.acceptor->local_endpoint(ec); ec) {
    held.err = where + ec.message();
  } else {
    held.port = local.port();
    if (ip.is_v4() && ip.is_loopback()) {
      auto six = std::make_shared<tcp::acceptor>(*held.io);
      const tcp::endpoint at(asio::ip::address_v6::loopback(), local.port());
      if (!bindAcceptor(*six, at)) held.acceptor6 = std::move(six);
    }
    return held;
  }
  held.acceptor.reset();
  held.io.reset();
  return held;
}

Error listenOn(heldPort& held) {
  if (held.err) return held.err;
  if (!held.acceptor) return "listen " + held.address + ": no socket";
  if (held.listening) return std::nullopt;
  if (Error e = listenOn(*held.acceptor)) {
    held.err = e;
    held.acceptor.reset();
    held.acceptor6.reset();
    held.io.reset();
    return e;
  }
  // Without [::1] the server still serves (and tries to open it itself).
  if (held.acceptor6 && listenOn(*held.acceptor6)) held.acceptor6.reset();
  held.listening = true;
  return std::nullopt;
}

bool stillListening(tcp::acceptor& acceptor) {
  if (!acceptor.is_open()) return false;
  asio::detail::socket_option::boolean<SOL_SOCKET, SO_ACCEPTCONN> listening;
  error_code ec;
  acceptor.get_option(listening, ec);
  return !ec && listening.value();
}

void startListener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint,
                   std::shared_ptr<sessionHub> hub) {
  std::make_shared<listener>(acceptor, endpoint, std::move(hub))->acceptNext();
}

}  // namespace varnok
