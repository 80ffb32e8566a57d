// The loopback HTTP server: the listener, the route table and the dispatch of each request to
// its handler, with the checks that come first.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/worker_pool.h"
#include "port/error.h"
#include "web/http.h"

namespace varnok {

// The limit on the request line and headers together (a capture sends a whole profile in
// the query string), and on a request body.
inline constexpr size_t kHeaderLimit = 1048576;
inline constexpr size_t kBodyLimit = 8 * 1024 * 1024;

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
  std::string componentSecret;                    // what the component's reports carry
  // Told once the listener is open: the port it listens on and a function that stops the
  // server, which may be called from any task (tests only; the program never stops it).
  std::function<void(int port, std::function<void()> stop)> listening;
  // How long a client may take to send a request or to take its reply, how many connections
  // may be open at once, and the pool that runs the handlers that may wait.
  std::chrono::milliseconds readTimeout{30000};
  size_t maxConnections = 1024;
  workerLimits workers{8, 4096, std::chrono::milliseconds(10000)};
};

// Answers one request as the server does, on the calling task: route lookup, the loopback
// guard, the browser checks, the route's access rule, the handler. A refusal by the access
// rule is 403 with the body of the route's guard refusal, and nothing else happens.
webReply dispatch(const std::vector<webRoute>& routes, const webContext& ctx,
                  const webRequest& req);

// Decodes the page, makes the run's page token and writes it into the page, registers the
// routes, starts the open-at-start task when asked, then listens on address:port and serves
// the connections on an event loop in the calling task until stopped.
// Returns the error when listening failed, none when stopped.
Error runWebServer(const std::string& address, int port, const webSetup& setup);

// The program's server on address:port (start-up passes "127.0.0.1" and localPort), with
// devWeb, the BootOpenWeb setting, openWeb, shutdownVARNOK and the component's secret. Runs in the
// calling task and returns only when listening fails; the failure is dropped.
void webserv(const std::string& address, int port);

}  // namespace varnok
