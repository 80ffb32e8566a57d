// The server runs on Boost.Beast over Asio. The listener accepts on an io_context that runs
// in webserv's task; every connection then gets a task of its own that reads and answers its
// requests with blocking calls, so a handler that waits for a long engine pass holds only its
// own connection. There are no time-outs.
#include "web/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/url/parse.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "app/process_state.h"
#include "app/shell.h"
#include "app/task.h"
#include "store/config.h"
#include "web/connection.h"
#include "web/guard.h"
#include "web/handlers.h"
#include "web/page.h"

namespace varnok {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// What every connection of one server shares. The listener runs on io. The connections'
// sockets belong to another io_context that no task runs: their blocking calls need none, and
// on a reactor that some task waits on (epoll) each arriving packet would wake that task too.
// Both outlive the last connection's socket; io goes first, since a pending accept holds a
// socket of connections.
struct serverState {
  asio::io_context connections;
  asio::io_context io;
  std::vector<webRoute> routes;
  webContext ctx;
};

void startTaskOrDrop(std::function<void()> body) {
  try {
    varnok::startTask(std::move(body));
  } catch (const std::exception&) {
  }
}

// Reads and answers the requests of one connection until it ends.
void serveConnection(std::shared_ptr<serverState> state, tcp::socket sock) {
  error_code ec;
  tcp::endpoint peer = sock.remote_endpoint(ec);
  if (ec) return;
  const std::string remote = peer.address().to_string() + ":" + std::to_string(peer.port());
  sock.set_option(tcp::no_delay(true), ec);
  serveRequests(sock, remote, [&state](const webRequest& req) {
    return dispatch(state->routes, state->ctx, req);
  });
  sock.shutdown(tcp::socket::shutdown_send, ec);
  sock.close(ec);
}

// Accepts connections until the io_context stops. After a failed accept (out of sockets, for
// example) the next one waits a little, so the loop does not spin.
void acceptNext(const std::shared_ptr<serverState>& state, tcp::acceptor& acceptor,
                asio::steady_timer& pause) {
  acceptor.async_accept(
      state->connections, [&state, &acceptor, &pause](error_code ec, tcp::socket sock) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
          pause.expires_after(std::chrono::milliseconds(10));
          pause.async_wait([&state, &acceptor, &pause](error_code e) {
            if (!e) acceptNext(state, acceptor, pause);
          });
          return;
        }
        // A connection whose task cannot be created is closed with its socket.
        startTaskOrDrop([state, s = std::make_shared<tcp::socket>(std::move(sock))]() mutable {
          serveConnection(state, std::move(*s));
        });
        acceptNext(state, acceptor, pause);
      });
}

Error openListener(tcp::acceptor& acceptor, const std::string& address, int port) {
  const std::string where = address + ":" + std::to_string(port);
  error_code ec;
  asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) return "listen " + where + ": " + ec.message();
  if (port < 0 || port > 65535) return "listen " + where + ": port out of range";
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return "listen " + where + ": " + ec.message();
#ifdef _WIN32
  // Windows lets a second socket bind a port in use when SO_REUSEADDR is set; ask for the
  // port alone instead.
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                      ec);
#else
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "listen " + where + ": " + ec.message();
  return std::nullopt;
}

}  // namespace

bool toWebRequest(const httpRequest& msg, const std::string& remote, webRequest& req) {
  boost::core::string_view target = msg.target();
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return false;
  req.method = std::string(msg.method_string());
  req.path = url->path();
  req.query = std::string(url->encoded_query());
  req.remoteAddress = remote;
  req.host = connection_detail::headerText(msg, http::field::host);
  req.hasOrigin = msg.find(http::field::origin) != msg.end();
  req.origin = connection_detail::headerText(msg, http::field::origin);
  req.secFetchSite = std::string(msg["Sec-Fetch-Site"]);
  for (auto [it, end] = msg.equal_range(http::field::cookie); it != end; ++it)
    req.cookies.emplace_back(it->value());
  if (msg.count(kTokenHeader) == 1) req.token = std::string(msg[kTokenHeader]);
  if (msg.count(kComponentHeader) == 1) req.componentKey = std::string(msg[kComponentHeader]);
  req.contentType = connection_detail::headerText(msg, http::field::content_type);
  req.body = msg.body();
  return true;
}

std::vector<webRoute> makeRoutes(bool devMode) {
  using p = peerCheck;
  using a = routeAccess;
  std::vector<webRoute> routes;
  if (devMode) {
    // The tree holds the page too, so it follows the page's rules.
    routes.push_back({"/", wwwTree, p::badRequest, a::page});
  } else {
    routes.push_back({"/", indexPage, p::badRequest, a::page});
    routes.push_back({"/index.html", indexPage, p::badRequest, a::page});
    routes.push_back({"/jquery.js", jqueryPage, p::badRequest, a::open});
    routes.push_back({"/spectre.min.css", spectrePage, p::badRequest, a::open});
    routes.push_back({"/spectre-exp.min.css", spectreExpPage, p::badRequest, a::open});
    routes.push_back({"/spectre-icons.min.css", spectreIconsPage, p::badRequest, a::open});
  }
  routes.push_back({"/newProcess", newProcess, p::badRemoteToo, a::component});
  routes.push_back({"/delProcess", delProcess, p::badRemoteToo, a::component});
  routes.push_back({"/getProcess", getProcess, p::badRequest, a::token});
  routes.push_back({"/getOldProcess", getOldProcess, p::badRequest, a::token});
  routes.push_back({"/newTarget", newTarget, p::badRequest, a::token});
  routes.push_back({"/delTarget", delTarget, p::badRequest, a::token});
  routes.push_back({"/getTargetList", getTargetList, p::badRequest, a::token});
  routes.push_back({"/allStopAndStart", allStopAndStart, p::badRequest, a::token});
  routes.push_back({"/selectStop", selectStop, p::badRequest, a::token});
  routes.push_back({"/selectStart", selectStart, p::badRequest, a::token});
  routes.push_back({"/saveConfig", saveConfig, p::badRemoteToo, a::token});
  routes.push_back({"/getConfig", getConfig, p::badRemoteToo, a::token});
  routes.push_back({"/shutdown", shutdownProc, p::badRemoteToo, a::token});
  routes.push_back({"/getVersion", getVersion, p::badRemoteToo, a::token});
  return routes;
}

const webRoute* findRoute(const std::vector<webRoute>& routes, std::string_view path) {
  const webRoute* rest = nullptr;
  for (const webRoute& r : routes) {
    if (r.path == "/") {
      rest = &r;
    } else if (r.path == path) {
      return &r;
    }
  }
  return rest;
}

namespace {

bool accessGranted(const webRoute& route, const webContext& ctx, const webRequest& req) {
  switch (route.access) {
    case routeAccess::open:
      return true;
    case routeAccess::page: {
      sessionVerdict v =
          peerSession(remotePort(req.remoteAddress), static_cast<uint16_t>(ctx.port));
      return v == sessionVerdict::same || v == sessionVerdict::unknown;
    }
    case routeAccess::token:
      return sameSecret(req.token, ctx.pageToken);
    case routeAccess::component:
      return sameSecret(req.componentKey, ctx.componentSecret);
  }
  return false;
}

}  // namespace

webReply dispatch(const std::vector<webRoute>& routes, const webContext& ctx,
                  const webRequest& req) {
  webReply reply;
  const webRoute* route = findRoute(routes, req.path);
  if (!route) {
    reply.status = 404;
    reply.body = "404 page not found\n";
    return reply;
  }
  if (route->peer != peerCheck::none && !clientIsLocalHost(reply, req)) {
    if (route->peer == peerCheck::badRemoteToo) appendBadRemoteAddress(reply);
    return reply;
  }
  if (Error refused = browserRefusal(req, ctx.port)) {
    reply.status = 403;
    reply.body = *refused;
    return reply;
  }
  if (!accessGranted(*route, ctx, req)) {
    reply.status = 403;
    reply.contentType = kTextPlain;
    reply.body = "Bad Request";
    if (route->peer == peerCheck::badRemoteToo) appendBadRemoteAddress(reply);
    return reply;
  }
  route->handler(ctx, req, reply);
  return reply;
}

Error runWebServer(const std::string& address, int port, const webSetup& setup) {
  loadIndexPage();
  auto state = std::make_shared<serverState>();
  state->routes = makeRoutes(setup.devMode);
  state->ctx.pageToken = makeSecret();
  state->ctx.page = withToken(indexPageBuffer(), state->ctx.pageToken);
  state->ctx.componentSecret = setup.componentSecret;
  state->ctx.shutdown = setup.shutdown;

  if (setup.bootOpenWeb && setup.openWeb) {
    startTaskOrDrop([open = setup.openWeb, url = setup.bootUrl] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      open(url);
    });
  }

  tcp::acceptor acceptor(state->io);
  if (Error e = openListener(acceptor, address, port)) return e;
  error_code ec;
  state->ctx.port = acceptor.local_endpoint(ec).port();
  if (setup.listening) {
    std::weak_ptr<serverState> weak = state;
    setup.listening(state->ctx.port, [weak] {
      if (auto s = weak.lock()) s->io.stop();
    });
  }
  asio::steady_timer pause(state->io);
  acceptNext(state, acceptor, pause);
  state->io.run();
  return std::nullopt;
}

void webserv(const std::string& address, int port) {
  webSetup setup;
  setup.devMode = devWeb;
  setup.bootOpenWeb = appConfig.BootOpenWeb;
  setup.bootUrl = "http://127.0.0.1:" + std::to_string(localPort);
  setup.openWeb = [](std::string_view url) { openWeb(url); };
  setup.shutdown = [] { shutdownVARNOK(); };
  setup.componentSecret = componentSecret;
  runWebServer(address, port, setup);
}

}  // namespace varnok
