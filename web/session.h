// The connections of the server on its event loop. A session reads one request after another
// without blocking, with a time-out, answers each (on the loop itself, or on the worker pool
// when its handler may wait for a pass, a query or a lock) and writes the reply, until the
// connection ends. The sessions of one server share a hub, which caps how many are open and
// closes those past their deadline on one coarse timer (no timer is armed per request).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "app/worker_pool.h"
#include "web/connection.h"

namespace varnok {

class session;

struct sessionHub {
  requestAnswerer answer;                          // called on the loop and on the pool
  std::function<bool(const webRequest&)> mayWait;  // true: answer on the pool
  workerPool* pool = nullptr;                      // outlives every job it runs
  std::chrono::milliseconds readTimeout{30000};    // for a whole request, and for a reply
  size_t maxConnections = 1024;

  // Loop only: the sessions that wait for a request, the longest waiting first; all open
  // sessions; the timer that closes those past their deadline, armed while any is open.
  std::list<session*> waiting;
  std::list<session*> sessions;
  std::optional<boost::asio::steady_timer> sweep;
  bool sweeping = false;
  std::atomic<size_t> open{0};
};

// How often the hub looks for sessions past their deadline: a tenth of the time-out, between
// 10 ms and 1 s, so a deadline is kept within a tenth of the time-out (the linger after a
// refusal, within a second).
std::chrono::milliseconds sweepInterval(std::chrono::milliseconds readTimeout);

// Starts a session on a connection that the listener has accepted. When the server is at its
// cap, the session that has waited longest for a request is closed to make room (a page keeps
// working however many idle connections others hold open); when every session is busy, the
// new connection gets 503 and is closed.
void startSession(const std::shared_ptr<sessionHub>& hub, boost::asio::ip::tcp::socket sock);

}  // namespace varnok
