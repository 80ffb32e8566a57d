// The connections of the server on its event loop. A session reads one request after another
// without blocking, with a time-out, answers each (on the loop itself, or on the worker pool
// when its handler may wait for a pass, a query or a lock) and writes the reply, until the
// connection ends. The sessions of one server share a hub, which caps how many are open; the
// loop's driver (runSessionLoop) closes those past their deadline in a coarse sweep. No Asio
// timer is used: on Windows the first one starts a thread of Asio's own for all timers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>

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
  // sessions; when the next sweep is due (max while none is open); an accept to try again
  // after a failed one, and when.
  std::list<session*> waiting;
  std::list<session*> sessions;
  std::chrono::steady_clock::time_point nextSweep = std::chrono::steady_clock::time_point::max();
  std::function<void()> retryAccept;
  std::chrono::steady_clock::time_point retryAt;
  size_t peakOpen = 0;  // the most open at once since the heap was last trimmed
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

// Runs the loop until it is stopped or has no work left, sweeping the hub's sessions when due.
// While no connection is open and no accept waits to be tried again, it waits for the next
// event without any time-out, so an idle server never wakes. An exception from a handler
// leaves through it; the loop can be run again.
void runSessionLoop(boost::asio::io_context& io, sessionHub& hub);

}  // namespace varnok
