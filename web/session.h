// The connections of the server on its event loop. A session reads one request after another
// without blocking, with a time-out: the header first, which the hub admits or refuses before
// any body is read, then the body when the route takes one. It answers each request on the
// lane that the hub names (the loop itself, the worker pool when the handler may wait for a
// pass, a query or a lock, or the lane of the page's session lookups) and writes the reply
// before it reads the next request, so a client that does not take its replies holds one
// reply and what its buffer holds, until its time-out. The sessions of one server share a hub,
// which caps how many are open; the loop's driver (runSessionLoop) closes those past their deadline
// in a coarse sweep. No Asio timer is used: on Windows the first one starts a thread of Asio's own
// for all timers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "services/worker_pool.h"
#include "port/error.h"
#include "web/connection.h"

namespace varnok {

class session;

// Where a request is answered.
enum class answerLane {
  loop,  // on the loop itself: the handler never waits
  pool,  // on the worker pool: it may wait for a pass, a query, a file or a lock
  peer,  // on the lane of the page's session lookups, which never hold up the pool
};

// What the hub makes of a request's header, before any body is read.
struct admission {
  std::optional<webReply> refusal;  // answered as it stands; the connection then closes
  answerLane lane = answerLane::loop;
  bool takesBody = true;    // false: a body is not read, and the reply closes the connection
  requestAnswerer respond;  // the request's answer, on its lane
};

struct sessionHub {
  std::function<admission(const webRequest&)> admit;  // on the loop, the body still empty
  workerPool* pool = nullptr;                         // outlives every job it runs
  workerPool* peerLane = nullptr;                     // likewise; the pool when absent
  std::chrono::milliseconds readTimeout{30000};       // for a whole request, and for a reply
  size_t maxConnections = 1024;

  // Loop only: the sessions that wait for a request, the longest waiting first; all open
  // sessions; when the next sweep is due (max while none is open); steps of the listeners
  // to take later (an accept after a failed one, a new try at a lost socket), and when.
  std::list<session*> waiting;
  std::list<session*> sessions;
  std::chrono::steady_clock::time_point nextSweep = std::chrono::steady_clock::time_point::max();
  struct laterStep {
    std::chrono::steady_clock::time_point at;
    std::function<void()> step;
  };
  std::list<laterStep> retries;
  size_t peakOpen = 0;  // the most open at once since the heap was last trimmed
  Error lost;           // why a listener gave up; the loop has been stopped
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

// Runs the loop until it is stopped, sweeping the hub's sessions and taking the listeners'
// later steps when due (the caller keeps the loop from running out of work). While no
// connection is open and no step waits, it waits for the next event without any time-out, so
// an idle server never wakes. An exception from a handler
// leaves through it; the loop can be run again.
void runSessionLoop(boost::asio::io_context& io, sessionHub& hub);

}  // namespace varnok
