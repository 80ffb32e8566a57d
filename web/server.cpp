// The server runs on Boost.Beast over Asio: one event loop in webserv's task accepts the
// connections and reads and writes all of them without blocking (web/listener, web/session).
// A handler that may wait for a pass, a query, a file or a lock runs on a small pool of
// worker threads and hands its reply back to the loop, so a long engine pass holds only its
// own request.
#include "web/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/url/parse.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "app/process_state.h"
#include "app/shell.h"
#include "app/task.h"
#include "app/worker_pool.h"
#include "store/config.h"
#include "web/connection.h"
#include "web/guard.h"
#include "web/handlers.h"
#include "web/listener.h"
#include "web/page.h"
#include "web/session.h"

namespace varnok {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// What the answers of one server share, on the loop and on the workers.
struct serverState {
  std::vector<webRoute> routes;
  webContext ctx;
};

void startTaskOrDrop(std::function<void()> body) {
  try {
    varnok::startTask(std::move(body));
  } catch (const std::exception&) {
  }
}

// The handlers that never wait for long (no pass, no inventory query, no lock that one is
// held under, no file write) and so are answered on the loop itself; the rest go to the pool.
bool answersAtOnce(const webRoute* route) {
  if (!route) return true;
  for (webHandler h :
       {getVersion, getOldProcess, getConfig, shutdownProc, newProcess, delProcess, indexPage,
        jqueryPage, spectrePage, spectreExpPage, spectreIconsPage, wwwTree})
    if (route->handler == h) return true;
  return false;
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
  // The path must be a valid one and is percent-decoded; the query goes to the form reader as
  // sent, which skips the pairs that it cannot decode (browsers send raw "[", "]" and UTF-8).
  boost::core::string_view target = msg.target();
  const size_t mark = target.find('?');
  auto url = boost::urls::parse_origin_form(target.substr(0, mark));
  if (!url) return false;
  req.method = std::string(msg.method_string());
  req.path = url->path();
  if (mark != boost::core::string_view::npos) req.query = std::string(target.substr(mark + 1));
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
    routes.push_back({"/help.html", helpPage, p::badRequest, a::open});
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
  routes.push_back({"/exportTargets", exportTargets, p::badRequest, a::token});
  routes.push_back({"/importTargets", importTargets, p::badRequest, a::token});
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

  // One task runs the loop; the workers only post to it.
  auto io = std::make_shared<asio::io_context>(1);
  tcp::acceptor acceptor(*io);
  if (Error e = openListener(acceptor, address, port)) return e;
  error_code ec;
  state->ctx.port = acceptor.local_endpoint(ec).port();

  workerPool workers(setup.workers);
  auto hub = std::make_shared<sessionHub>();
  hub->answer = [state](const webRequest& req) { return dispatch(state->routes, state->ctx, req); };
  hub->mayWait = [state](const webRequest& req) {
    return !answersAtOnce(findRoute(state->routes, req.path));
  };
  hub->pool = &workers;
  hub->readTimeout = setup.readTimeout;
  hub->maxConnections = setup.maxConnections;
  startListener(acceptor, hub);

  if (setup.listening) {
    std::weak_ptr<asio::io_context> weak = io;
    setup.listening(state->ctx.port, [weak] {
      if (auto loop = weak.lock()) loop->stop();
    });
  }
  for (;;) {
    try {
      runSessionLoop(*io, *hub);
      break;
    } catch (...) {
      // A fault in one connection's step ends that connection; the loop goes on.
    }
  }
  hub->retryAccept = nullptr;  // it holds the listener, which holds the hub
  // The workers finish their jobs (whose replies the stopped loop drops) before the loop and
  // its sessions go.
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
