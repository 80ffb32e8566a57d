// The loopback HTTP server: the listener, the route table and the dispatch of each request to
// its handler, with the checks that come first.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "services/worker_pool.h"
#include "web/held_port.h"
#include "web/http.h"

namespace varnok {

// How the loopback guard answers a refused peer on a route.
enum class peerCheck {
  none,          // no guard (no route of the program has this)
  badRequest,    // 403 "Bad Request"
  badRemoteToo,  // 403 "Bad Request" followed by "Bad remote address\n"
};

// What a route wants of a loopback client beyond the guard and the browser checks.
enum class routeAccess {
  open,       // nothing (the support files)
  page,       // a client in the program's own Windows session (the page and its token)
  token,      // the page's token in X-Varnok-Token (the admin API)
  component,  // the component's secret in X-Varnok-Component (its two endpoints)
};

struct webRoute {
  std::string path;  // "/" catches every path that no other row claims
  webHandler handler;
  peerCheck peer;
  routeAccess access;
  bool waits = false;      // the handler may wait for a pass, a query, a file or a lock
  bool takesBody = false;  // the handler reads the body (a form or a shared profile file)
};

// The rows of the route table in the order of registration: the page and its support files,
// or in developer mode the www tree instead; then the browser endpoints and the admin API.
std::vector<webRoute> makeRoutes(bool devMode);

// The row that serves a path: exact, case-sensitive, query not included; "/" for the rest.
// Null only when the table has no "/" row.
const webRoute* findRoute(const std::vector<webRoute>& routes, std::string_view path);

// Everything a running server needs besides its address. webserv takes these from the
// process state; tests set their own.
struct webSetup {
  bool devMode = false;
  bool bootOpenWeb = false;
  std::string bootUrl;                            // what the open-at-start task opens
  std::function<void(std::string_view)> openWeb;  // opens it in the user's browser
  std::function<void()> shutdown;                 // ends the program ("/shutdown")
  std::function<void()> quitAsking;  // asks about the plug-ins, then ends ("/shutdown?ask=1")
  std::string componentSecret;       // what the component's reports carry
  // The program's own, made by start-up and living until it ends (webContext).
  captureSnapshot* capture = nullptr;
  bootHoldState* bootHold = nullptr;
  // What the handlers act on (see webContext); each must be given.
  profileStore* profiles = nullptr;
  passRunner* passes = nullptr;
  activityLog* activity = nullptr;
  browserRegistry* browsers = nullptr;
  detectionLoop* detection = nullptr;
  programParts* parts = nullptr;  // the set the owners above belong to
  // Told once the listener is open: the port it listens on and a function that stops the
  // server, which may be called from any task (tests only; the program never stops it).
  std::function<void(int port, std::function<void()> stop)> listening;
  // How long a client may take to send a request or to take its reply, how many connections
  // may be open at once, and the pool that runs the handlers that may wait.
  std::chrono::milliseconds readTimeout{30000};
  size_t maxConnections = 1024;
  workerLimits workers{8, 4096, std::chrono::milliseconds(10000)};
  // Also hold [::1] at the same port, answering there with the way to 127.0.0.1 alone.
  bool holdIpv6Loopback = true;
};

// The checks of a request that its header decides, before any body is read: the loopback
// guard, the browser checks, the token or the component's secret. The refusal, or none.
std::optional<webReply> headerRefusal(const webRoute& route, const webContext& ctx,
                                      const webRequest& req);

// The rest of the answer once the body is in: the page's session rule (which reads the
// system's TCP table) where the route has it, then the handler.
webReply routeAnswer(const webRoute& route, const webContext& ctx, const webRequest& req);

// Answers one request as the server does, on the calling task: route lookup, the checks,
// the handler. A refusal by an access rule is 403 with a body that says what was refused,
// and nothing else happens.
webReply dispatch(const std::vector<webRoute>& routes, const webContext& ctx,
                  const webRequest& req);

// Decodes the page, makes the run's page token and writes it into the page, registers the
// routes, starts the open-at-start task when asked, then serves the connections of the held
// socket (which listens already) on its event loop in the calling task until stopped. A failed
// accept never ends it; a socket that stops listening is opened again on the same port.
// Returns the error when the socket was not held (nothing else is done then) or could not be
// had again, none when stopped.
Error runWebServer(heldPort held, const webSetup& setup);

// The same on a socket that it opens on address:port itself (port 0: a free one).
Error runWebServer(const std::string& address, int port, const webSetup& setup);

// The program's setup from the process state: devWeb, the BootOpenWeb setting with the page's
// address at localPort, openWeb and the component's secret. What ends the program and the
// boxes that ask the user are the program's to add (app/free_port.cpp).
webSetup programServerSetup();

// The program's server on the socket that start-up holds (127.0.0.1 at localPort). Runs in
// the calling task and returns only when it has no socket to serve on (start-up could not
// hold one, or it was lost and could not be had again); the error goes to the program's trace.
// Its handlers are given the program's capture snapshot and held-back record.
void webserv(heldPort held, captureSnapshot& capture, bootHoldState& bootHold);

}  // namespace varnok
