#include "web/session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>

#include <optional>
#include <string>
#include <utility>

#include "port/process.h"

namespace varnok {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using clock_type = std::chrono::steady_clock;

// After a refused request the connection is closed for writing and what the client still
// sends is read and dropped for a moment, so that it gets the reply rather than a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kLingerBytes = 2 * kReadBufferLimit;
// When the last connection closes after at least this many were open at once, the heap is
// trimmed.
constexpr size_t kTrimAfter = 64;

// True when what the parser has left unread holds a line feed without its carriage return:
// chunk lines so framed never end for the parser, which would wait for the time-out.
bool hasBareLineFeed(const beast::flat_buffer& buffer) {
  auto bytes = buffer.data();
  const char* p = static_cast<const char*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i)
    if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) return true;
  return false;
}

class session : public std::enable_shared_from_this<session> {
 public:
  session(std::shared_ptr<sessionHub> hub, tcp::socket sock)
      : hub_(std::move(hub)), stream_(std::move(sock)), buffer_(kReadBufferLimit) {
    listedAt_ = hub_->sessions.insert(hub_->sessions.end(), this);
    hub_->peakOpen = std::max(hub_->peakOpen, hub_->sessions.size());
  }
  ~session() {
    leaveWaiting();
    hub_->sessions.erase(listedAt_);
    if (hub_->sessions.empty() && hub_->peakOpen >= kTrimAfter) {
      // The last of many connections has gone: their buffers go back to the system.
      hub_->peakOpen = 0;
      port::trimHeap();
    }
  }

  void start(bool refuse) {
    error_code ec;
    tcp::endpoint peer = stream_.remote_endpoint(ec);
    if (ec) return;
    remote_ = peer.address().to_string() + ":" + std::to_string(peer.port());
    stream_.set_option(tcp::no_delay(true), ec);
    if (refuse) {
      out_.emplace(closingReply(503, "503 Service Unavailable"));
      write();
      return;
    }
    readHeader();
  }

  // Closes a session that waits for a request; its read ends with an error.
  void evict() {
    leaveWaiting();
    close();
  }

  // Called by the hub's sweep: a session past its deadline is closed, and its pending read or
  // write ends with an error.
  void expireBy(clock_type::time_point now) {
    if (deadline_ > now) return;
    if (out_) {
      // A client that does not take its reply: the connection is reset rather than closed,
      // so that the system does not go on holding and sending what is left of the reply.
      error_code ec;
      stream_.set_option(asio::socket_base::linger(true, 0), ec);
    }
    evict();
  }

 private:
  void enterWaiting() {
    leaveWaiting();
    waitingAt_ = hub_->waiting.insert(hub_->waiting.end(), this);
    isWaiting_ = true;
  }
  void leaveWaiting() {
    if (!isWaiting_) return;
    hub_->waiting.erase(waitingAt_);
    isWaiting_ = false;
  }

  void readHeader() {
    parser_.emplace();
    admission_ = admission{};
    enterWaiting();
    deadline_ = clock_type::now() + hub_->readTimeout;
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, size_t) {
                              self->guarded([&] { self->onHeader(ec); });
                            });
  }

  // The header is in: the hub admits or refuses the request before any body is read.
  void onHeader(error_code ec) {
    if (ec) return fail(ec);
    leaveWaiting();
    const bool readable = toWebRequest(parser_->get(), remote_, request_);
    request_.connectedAt = connectedAt_;
    if (!readable) {
      webReply bad;
      bad.status = 400;
      bad.body = "400 Bad Request";
      return send(std::move(bad));
    }
    try {
      admission_ = hub_->admit(request_);
    } catch (...) {
      admission_ = admission{};
      webReply failed;
      failed.status = 500;
      failed.body = "500 Internal Server Error";
      admission_.refusal = std::move(failed);
    }
    const bool bodyPending = !parser_->is_done();
    if (admission_.refusal || (bodyPending && !admission_.takesBody)) {
      // Whatever body follows is not read: the reply goes out, the connection closes, and
      // what the client still sends is dropped for a moment.
      lingering_ = bodyPending;
      if (admission_.refusal) return send(std::move(*admission_.refusal));
      return answer();
    }
    if (!bodyPending) return answer();
    if (expectsContinue(parser_->get())) {
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](error_code e, size_t) {
                          self->guarded([&] { e ? self->stop() : self->readBody(); });
                        });
      return;
    }
    readBody();
  }

  // The body under the same time-out as the header, a read at a time: what the buffer holds
  // is parsed first, so that framing the parser would only wait on is refused at once.
  void readBody() {
    error_code ec;
    parseBuffered(ec);
    if (ec) return fail(ec);
    if (parser_->is_done()) return bodyRead();
    if (parser_->chunked() && hasBareLineFeed(buffer_))
      return fail(http::make_error_code(http::error::bad_chunk));
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, size_t) {
                            self->guarded([&] { ec ? self->fail(ec) : self->readBody(); });
                          });
  }

  // Hands the parser what the buffer holds, as far as it goes; what is left is the start of
  // an element that is not complete yet.
  void parseBuffered(error_code& ec) {
    while (!parser_->is_done() && buffer_.size() > 0) {
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        return;
      }
      if (ec || used == 0) return;
    }
  }

  void bodyRead() {
    request_.body = std::move(parser_->get().body());
    answer();
  }

  void answer() {
    deadline_ = clock_type::time_point::max();  // a handler may take as long as a pass
    workerPool* lane = admission_.lane == answerLane::peer && hub_->peerLane ? hub_->peerLane
                       : admission_.lane == answerLane::loop                 ? nullptr
                                                                             : hub_->pool;
    if (lane) {
      // The worker hands its reference on to the loop with the reply and keeps none: the
      // session must end on the loop, which owns the hub's lists.
      auto job = [self = shared_from_this()]() mutable {
        webReply reply = answerGuarded(self->admission_.respond, self->request_);
        auto loop = self->stream_.get_executor();
        asio::post(loop, [self = std::move(self), reply = std::move(reply)]() mutable {
          self->guarded([&] { self->send(std::move(reply)); });
        });
      };
      if (!lane->post(std::move(job))) {
        out_.emplace(closingReply(503, "503 Service Unavailable"));
        write();
      }
      return;
    }
    send(answerGuarded(admission_.respond, request_));
  }

  void send(webReply reply) {
    // A body left unread closes the connection after the reply (a failed read's reply,
    // which also lingers, goes out through write alone).
    out_.emplace(makeOutgoing(std::move(reply), parser_->get(), !lingering_));
    request_ = webRequest{};
    admission_.respond = nullptr;
    write();
  }

  void write() {
    deadline_ = clock_type::now() + hub_->readTimeout;  // a client that does not take its reply
    auto done = [self = shared_from_this()](error_code ec, size_t) {
      self->guarded([&] { self->onWrite(ec); });
    };
    if (out_->headOnly) {
      serializer_.emplace(out_->res);
      http::async_write_header(stream_, *serializer_, std::move(done));
    } else {
      http::async_write(stream_, out_->res, std::move(done));
    }
  }

  void onWrite(error_code ec) {
    if (out_->afterWrite) {
      try {
        out_->afterWrite();
      } catch (...) {
      }
    }
    const bool keepAlive = out_->keepAlive;
    serializer_.reset();
    out_.reset();
    if (ec) return stop();
    if (lingering_) return linger();
    if (!keepAlive) return stop();
    readHeader();
  }

  // A request that cannot be read gets its reply (if it has one) and the connection closes.
  void fail(error_code ec) {
    leaveWaiting();
    std::optional<outgoing> failure = readFailure(ec);
    if (!failure) return stop();
    out_.emplace(std::move(*failure));
    lingering_ = true;
    write();
  }

  void linger() {
    error_code ec;
    stream_.shutdown(tcp::socket::shutdown_send, ec);
    deadline_ = clock_type::now() + kLingerTime;
    buffer_.consume(buffer_.size());
    drain();
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](error_code ec, size_t n) {
                              self->guarded([&] {
                                self->buffer_.consume(n);
                                self->drained_ += n;
                                if (ec || self->drained_ > kLingerBytes) return self->stop();
                                self->drain();
                              });
                            });
  }

  void stop() {
    leaveWaiting();
    error_code ec;
    stream_.shutdown(tcp::socket::shutdown_send, ec);
    close();
  }

  void close() {
    error_code ec;
    stream_.close(ec);
    deadline_ = clock_type::time_point::max();
  }

  // A fault in one step ends this connection, never the loop.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (...) {
      stop();
    }
  }

  std::shared_ptr<sessionHub> hub_;
  tcp::socket stream_;
  beast::flat_buffer buffer_;
  std::string remote_;
  const clock_type::time_point connectedAt_ = clock_type::now();
  std::optional<requestParser> parser_;
  std::optional<outgoing> out_;
  std::optional<http::response_serializer<httpResponse::body_type>> serializer_;
  webRequest request_;
  admission admission_;
  std::list<session*>::iterator waitingAt_;
  std::list<session*>::iterator listedAt_;
  clock_type::time_point deadline_ = clock_type::time_point::max();
  bool isWaiting_ = false;
  bool lingering_ = false;
  size_t drained_ = 0;
};

std::chrono::milliseconds sweepInterval(std::chrono::milliseconds readTimeout) {
  return std::clamp(readTimeout / 10, std::chrono::milliseconds(10),
                    std::chrono::milliseconds(1000));
}

void startSession(const std::shared_ptr<sessionHub>& hub, tcp::socket sock) {
  bool refuse = false;
  if (hub->sessions.size() >= hub->maxConnections) {
    if (hub->waiting.empty()) {
      refuse = true;
    } else {
      hub->waiting.front()->evict();
    }
  }
  auto s = std::make_shared<session>(hub, std::move(sock));
  if (hub->nextSweep == clock_type::time_point::max())
    hub->nextSweep = clock_type::now() + sweepInterval(hub->readTimeout);
  s->start(refuse);
}

void runSessionLoop(asio::io_context& io, sessionHub& hub) {
  while (!io.stopped()) {
    clock_type::time_point wake = hub.nextSweep;
    for (const auto& r : hub.retries) wake = std::min(wake, r.at);
    if (wake == clock_type::time_point::max()) {
      if (io.run_one() == 0 && io.stopped()) return;
    } else {
      const auto now = clock_type::now();
      if (wake > now) io.run_one_for(wake - now);
    }
    const auto now = clock_type::now();
    if (now >= hub.nextSweep) {
      for (session* s : hub.sessions) s->expireBy(now);
      hub.nextSweep = hub.sessions.empty() ? clock_type::time_point::max()
                                           : now + sweepInterval(hub.readTimeout);
    }
    for (auto it = hub.retries.begin(); it != hub.retries.end();) {
      if (it->at > now) {
        ++it;
        continue;
      }
      std::function<void()> step = std::move(it->step);
      it = hub.retries.erase(it);
      step();
    }
  }
}

}  // namespace varnok
