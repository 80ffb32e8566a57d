// The server runs on Boost.Beast over Asio: one event loop in webserv's task accepts the
// connections and reads and writes all of them without blocking (web/listener, web/session).
// A handler that may wait for a pass, a query, a file or a lock runs on a small pool of
// worker threads and hands its reply back to the loop, so a long engine pass holds only its
// own request.
#include "web/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "services/locking.h"
#include "services/process_state.h"
#include "services/shell.h"
#include "services/task.h"
#include "services/trace.h"
#include "services/worker_pool.h"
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

// The system's TCP table as the page's session rule last read it, and when that read began.
// A page request whose connection was taken in before then is judged by it, so a burst of
// page requests costs one read, however many other programs send. Only the lane of the
// page's lookups uses it.
struct peerTable {
  mutex mu;
  port::TcpTable table VARNOK_GUARDED_BY(mu);
  std::chrono::steady_clock::time_point readAt VARNOK_GUARDED_BY(mu);
  bool filled VARNOK_GUARDED_BY(mu) = false;
};

// What the answers of one server share, on the loop and on the workers.
struct serverState {
  std::vector<webRoute> routes;
  webContext ctx;
  peerTable peers;
};

}  // namespace

std::vector<webRoute> makeRoutes(bool devMode) {
  using p = peerCheck;
  using a = routeAccess;
  constexpr bool waits = true, atOnce = false;  // the handler may wait, or never does
  constexpr bool body = true, noBody = false;   // the handler reads the body, or not
  std::vector<webRoute> routes;
  if (devMode) {
    // The tree holds the page too, so it follows the page's rules.
    routes.push_back({"/", wwwTree, p::badRequest, a::page, waits, noBody});
  } else {
    routes.push_back({"/", indexPage, p::badRequest, a::page, atOnce, noBody});
    routes.push_back({"/index.html", indexPage, p::badRequest, a::page, atOnce, noBody});
    for (size_t i = 0; i < kEmbeddedScriptCount; ++i)
      routes.push_back({std::string(kEmbeddedScripts[i].path), pageScript, p::badRequest, a::page,
                        atOnce, noBody});
    routes.push_back({"/jquery.js", jqueryPage, p::badRequest, a::open, atOnce, noBody});
    routes.push_back({"/spectre.min.css", spectrePage, p::badRequest, a::open, atOnce, noBody});
    routes.push_back(
        {"/spectre-exp.min.css", spectreExpPage, p::badRequest, a::open, atOnce, noBody});
    routes.push_back(
        {"/spectre-icons.min.css", spectreIconsPage, p::badRequest, a::open, atOnce, noBody});
    routes.push_back({"/help.html", helpPage, p::badRequest, a::open, atOnce, noBody});
  }
  routes.push_back({"/newProcess", newProcess, p::badRemoteToo, a::component, atOnce, body});
  routes.push_back({"/delProcess", delProcess, p::badRemoteToo, a::component, atOnce, body});
  routes.push_back({"/titleProcess", titleProcess, p::badRemoteToo, a::component, atOnce, body});
  routes.push_back({"/getProcess", getProcess, p::badRequest, a::token, waits, body});
  routes.push_back({"/getOldProcess", getOldProcess, p::badRequest, a::token, atOnce, body});
  routes.push_back({"/cancelCapture", cancelCapture, p::badRequest, a::token, atOnce, body});
  routes.push_back({"/newTarget", newTarget, p::badRequest, a::token, waits, body});
  routes.push_back({"/delTarget", delTarget, p::badRequest, a::token, waits, body});
  routes.push_back({"/getTargetList", getTargetList, p::badRequest, a::token, waits, body});
  routes.push_back({"/getActivity", getActivity, p::badRequest, a::token, atOnce, body});
  routes.push_back({"/allStopAndStart", allStopAndStart, p::badRequest, a::token, waits, body});
  routes.push_back({"/selectStop", selectStop, p::badRequest, a::token, waits, body});
  routes.push_back({"/selectStart", selectStart, p::badRequest, a::token, waits, body});
  routes.push_back({"/saveConfig", saveConfig, p::badRemoteToo, a::token, waits, body});
  routes.push_back({"/getConfig", getConfig, p::badRemoteToo, a::token, atOnce, body});
  routes.push_back({"/shutdown", shutdownProc, p::badRemoteToo, a::token, atOnce, body});
  routes.push_back({"/getVersion", getVersion, p::badRemoteToo, a::token, atOnce, body});
  routes.push_back({"/exportTargets", exportTargets, p::badRequest, a::token, waits, body});
  routes.push_back({"/importTargets", importTargets, p::badRequest, a::token, waits, body});
  routes.push_back({"/getInstalled", getInstalled, p::badRequest, a::token, waits, body});
  routes.push_back({"/replaceTarget", replaceTarget, p::badRequest, a::token, waits, body});
  routes.push_back({"/getBootHold", getBootHold, p::badRequest, a::token, waits, body});
  routes.push_back({"/restoreBootHold", restoreBootHold, p::badRequest, a::token, waits, body});
  routes.push_back({"/setAsideBootHold", setAsideBootHold, p::badRequest, a::token, waits, body});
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

webReply forbidden(std::string text) {
  webReply reply;
  reply.status = 403;
  reply.contentType = kTextPlain;
  reply.body = std::move(text);
  return reply;
}

bool sameSession(sessionVerdict v) {
  return v == sessionVerdict::same || v == sessionVerdict::unknown;
}

webReply notFoundReply() {
  webReply reply;
  reply.status = 404;
  reply.body = "404 page not found\n";
  return reply;
}

// The page's session rule by the table in cache when it was read after the connection was
// taken in, else by a new read that then goes into the cache.
sessionVerdict cachedPeerSession(peerTable& cache, const webRequest& req, uint16_t serverPort)
    VARNOK_EXCLUDES(cache.mu) {
  using clock_type = std::chrono::steady_clock;
  const uint16_t peerPort = remotePort(req.remoteAddress);
  mutexLock l(cache.mu);
  const bool known = req.connectedAt != clock_type::time_point{};
  if (!known || !cache.filled || cache.readAt < req.connectedAt) {
    cache.readAt = clock_type::now();
    cache.table = port::tcpEndpoints();
    cache.filled = true;
  }
  return peerSessionIn(cache.table, peerPort, serverPort);
}

webReply answerWith(const webRoute& route, const webContext& ctx, const webRequest& req,
                    peerTable* cache) {
  if (route.access == routeAccess::page) {
    const uint16_t serverPort = static_cast<uint16_t>(ctx.port);
    sessionVerdict v = cache ? cachedPeerSession(*cache, req, serverPort)
                             : peerSession(remotePort(req.remoteAddress), serverPort);
    if (!sameSession(v)) return forbidden("Forbidden: the page is for the user's own session\n");
  }
  webReply reply;
  route.handler(ctx, req, reply);
  return reply;
}

}  // namespace

std::optional<webReply> headerRefusal(const webRoute& route, const webContext& ctx,
                                      const webRequest& req) {
  webReply reply;
  if (route.peer != peerCheck::none && !clientIsLocalHost(reply, req)) {
    if (route.peer == peerCheck::badRemoteToo) appendBadRemoteAddress(reply);
    return reply;
  }
  if (Error refused = browserRefusal(req, ctx.port)) return forbidden(*refused);
  switch (route.access) {
    case routeAccess::open:
    case routeAccess::page:  // the session rule comes later, off the loop
      return std::nullopt;
    case routeAccess::token:
      if (sameSecret(req.token, ctx.pageToken)) return std::nullopt;
      return forbidden("Forbidden: missing or wrong X-Varnok-Token\n");
    case routeAccess::component:
      if (sameSecret(req.componentKey, ctx.componentSecret)) return std::nullopt;
      return forbidden("Forbidden: missing or wrong X-Varnok-Component\n");
  }
  return forbidden("Forbidden\n");
}

webReply routeAnswer(const webRoute& route, const webContext& ctx, const webRequest& req) {
  return answerWith(route, ctx, req, nullptr);
}

webReply dispatch(const std::vector<webRoute>& routes, const webContext& ctx,
                  const webRequest& req) {
  const webRoute* route = findRoute(routes, req.path);
  if (!route) return notFoundReply();
  if (std::optional<webReply> refused = headerRefusal(*route, ctx, req)) return *refused;
  return routeAnswer(*route, ctx, req);
}

namespace {

// The way from [::1] to the server: browsers try it first for "localhost", so the server
// holds it (no other program can answer there for it) and sends them on to the page at
// 127.0.0.1.
webReply towardIpv4(int port) {
  webReply reply;
  reply.status = 307;
  std::string location = "http://127.0.0.1:" + std::to_string(port) + "/";
  reply.headers.emplace_back("Location", location);
  reply.body = "Use " + location + "\n";
  return reply;
}

// The [::1] listener's peers: the only IPv6 ones (it takes IPv6 alone).
bool fromIpv6(const webRequest& req) {
  return req.remoteAddress.starts_with("::");
}

admission admit(const std::shared_ptr<serverState>& state, const webRequest& req) {
  admission a;
  if (fromIpv6(req)) {
    a.takesBody = false;
    a.respond = [port = state->ctx.port](const webRequest&) { return towardIpv4(port); };
    return a;
  }
  const webRoute* route = findRoute(state->routes, req.path);
  if (!route) {
    a.refusal = notFoundReply();
    return a;
  }
  a.refusal = headerRefusal(*route, state->ctx, req);
  if (a.refusal) return a;
  a.takesBody = route->takesBody;
  a.lane = route->access == routeAccess::page ? answerLane::peer
           : route->waits                     ? answerLane::pool
                                              : answerLane::loop;
  serverState* s = state.get();  // the hub holds the state for as long as it answers
  a.respond = [s, route](const webRequest& r) { return answerWith(*route, s->ctx, r, &s->peers); };
  return a;
}

}  // namespace

Error runWebServer(heldPort held, const webSetup& setup) {
  if (held.err) return held.err;
  if (!held.io || !held.acceptor) return "listen " + held.address + ": no socket";
  if (Error e = listenOn(held)) return e;
  auto state = std::make_shared<serverState>();
  state->routes = makeRoutes(setup.devMode);
  state->ctx.pageToken = makeSecret();
  state->ctx.page =
      std::make_shared<const std::string>(withToken(decodeIndexPage(), state->ctx.pageToken));
  state->ctx.scripts = decodePageScripts();
  state->ctx.files = std::make_shared<wwwFiles>();
  state->ctx.componentSecret = setup.componentSecret;
  state->ctx.shutdown = setup.shutdown;
  state->ctx.quitAsking = setup.quitAsking;
  state->ctx.capture = setup.capture;
  state->ctx.bootHold = setup.bootHold;
  state->ctx.profiles = setup.profiles;
  state->ctx.passes = setup.passes;
  state->ctx.activity = setup.activity;
  state->ctx.browsers = setup.browsers;
  state->ctx.detection = setup.detection;
  state->ctx.parts = setup.parts;

  if (setup.bootOpenWeb && setup.openWeb) {
    Error noTask = startTask([open = setup.openWeb, url = setup.bootUrl] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      open(url);
    });
    // The page is not opened this time; the tray's menu still opens it.
    if (noTask) traceEvent("boot-open-web", {{"error", *noTask}});
  }

  // One task runs the loop; the workers only post to it. The guard keeps the loop from
  // running out of work while nothing is under way (a failed accept waits to be tried again).
  // The socket listens already, on the port that the rest of the program was told.
  std::shared_ptr<asio::io_context> io = std::move(held.io);
  std::shared_ptr<tcp::acceptor> listening = std::move(held.acceptor);
  tcp::acceptor& acceptor = *listening;
  auto keepRunning = asio::make_work_guard(*io);
  error_code ec;
  const tcp::endpoint endpoint = acceptor.local_endpoint(ec);
  if (ec) return "listen " + held.address + ": " + ec.message();
  const asio::ip::address ip = endpoint.address();
  state->ctx.port = endpoint.port();
  // [::1] at the same port, held with the socket or else opened now, when the system has it;
  // without it the server still serves.
  std::shared_ptr<tcp::acceptor> listening6 = std::move(held.acceptor6);
  if (!listening6) listening6 = std::make_shared<tcp::acceptor>(*io);
  tcp::acceptor& acceptor6 = *listening6;
  const tcp::endpoint endpoint6(asio::ip::address_v6::loopback(), endpoint.port());
  bool holds6 = false;
  if (setup.holdIpv6Loopback && ip.is_loopback() && ip.is_v4()) {
    holds6 = stillListening(acceptor6) || !openAcceptor(acceptor6, endpoint6);
  } else {
    acceptor6.close(ec);
  }

  workerPool workers(setup.workers);
  // The page's session lookups, one at a time, apart from the pool.
  workerPool peerLane({1, setup.workers.maxQueued, setup.workers.idle});
  auto hub = std::make_shared<sessionHub>();
  hub->admit = [state](const webRequest& req) { return admit(state, req); };
  hub->pool = &workers;
  hub->peerLane = &peerLane;
  hub->readTimeout = setup.readTimeout;
  hub->maxConnections = setup.maxConnections;
  startListener(acceptor, endpoint, hub);
  if (holds6) startListener(acceptor6, endpoint6, hub);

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
  hub->retries.clear();  // they hold the listeners, which hold the hub
  // The workers finish their jobs (whose replies the stopped loop drops) before the loop and
  // its sessions go.
  return hub->lost;
}

Error runWebServer(const std::string& address, int port, const webSetup& setup) {
  return runWebServer(holdPort(address, port), setup);
}

webSetup programServerSetup() {
  webSetup setup;
  setup.devMode = devWeb;
  setup.bootOpenWeb = appConfig.BootOpenWeb;
  setup.bootUrl = "http://127.0.0.1:" + std::to_string(localPort);
  setup.openWeb = [](std::string_view url) { openWeb(url); };
  setup.componentSecret = componentSecret;
  return setup;
}

void webserv(heldPort held, captureSnapshot& capture, bootHoldState& bootHold) {
  webSetup setup = programServerSetup();
  setup.capture = &capture;
  setup.bootHold = &bootHold;
  if (Error e = runWebServer(std::move(held), setup)) traceEvent("server-ended", {{"error", *e}});
}

}  // namespace varnok
