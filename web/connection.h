// The requests of one connection as the server reads and answers them: the steps that every
// request goes through (parsing with the server's limits, "100-continue", the replies to
// requests that cannot be read, the guarded answer, keep-alive and HEAD), and serveRequests,
// which runs them with blocking reads and writes over any stream (the fuzz target passes a
// buffer of bytes; the server's sessions take the same steps asynchronously).
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "web/http.h"
#include "web/request_parser.h"
#include "web/server.h"

namespace varnok {

// The request as the handlers see it; false when its target is not a path with an optional
// query (the only form a client of this server sends).
bool toWebRequest(const httpRequest& msg, const std::string& remote, webRequest& req);

namespace connection_detail {

inline std::string headerText(const httpRequest& msg, boost::beast::http::field f) {
  auto it = msg.find(f);
  return it == msg.end() ? std::string() : std::string(it->value());
}

}  // namespace connection_detail

// What answers one readable request (the route table's dispatch in the server).
using requestAnswerer = std::function<webReply(const webRequest&)>;

// Room for the request line and headers, the bytes that a read brings beyond them, and a
// chunked body's trailer.
inline constexpr size_t kReadBufferLimit = kHeaderLimit + 65536;

// A reply's body is shared, not copied: the page and the support files go out of one buffer to
// every connection that asks for them.
using httpResponse = boost::beast::http::response<boost::beast::http::span_body<const char>>;

// One reply on its way out; res's body points into bytes.
struct outgoing {
  httpResponse res;
  std::shared_ptr<const std::string> bytes;
  bool headOnly = false;   // HEAD: the header alone
  bool keepAlive = false;  // the connection reads the next request afterwards
  std::function<void()> afterWrite;
};

// The interim reply that asks a client for its body.
inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// True when the client waits for "100 Continue" before it sends the body.
bool expectsContinue(const httpRequest& msg);

// A plain-text reply after which the connection closes.
outgoing closingReply(unsigned status, const char* text);

// The reply to a request that could not be read (431, 413, 400, 503), after which the
// connection closes; none when the connection just ended or failed.
std::optional<outgoing> readFailure(const boost::system::error_code& ec);

// answer's reply to req; an exception from it becomes 500 instead of leaving the caller.
webReply answerGuarded(const requestAnswerer& answer, const webRequest& req);

// The reply to a request that was read whole: answered by answer, or 400 when its target is
// not a path.
webReply answerRequest(const httpRequest& msg, const std::string& remote,
                       const requestAnswerer& answer);

// The reply as it goes out to msg's client, with the fields that every reply carries; the
// connection stays open when mayKeepAlive, the client asked for it and the request was not
// refused as unreadable or failed.
outgoing makeOutgoing(webReply reply, const httpRequest& msg, bool mayKeepAlive = true);

// Reads and answers the requests on stream until the connection ends, fails or is to close.
// remote is the peer as "address:port".
template <class Stream>
void serveRequests(Stream& stream, const std::string& remote, const requestAnswerer& answer) {
  namespace http = boost::beast::http;
  boost::system::error_code ec;
  boost::beast::flat_buffer buffer(kReadBufferLimit);
  auto send = [&stream](outgoing& out) {
    boost::system::error_code wec;
    if (out.headOnly) {
      http::response_serializer<httpResponse::body_type> sr{out.res};
      http::write_header(stream, sr, wec);
    } else {
      http::write(stream, out.res, wec);
    }
    if (out.afterWrite) out.afterWrite();
    return !wec;
  };
  for (;;) {
    requestParser parser;
    http::read_header(stream, buffer, parser, ec);
    if (!ec && !parser.is_done()) {
      if (expectsContinue(parser.get()))
        boost::asio::write(stream, boost::asio::buffer(kContinue.data(), kContinue.size()), ec);
      if (!ec) http::read(stream, buffer, parser, ec);
    }
    if (ec) {
      if (std::optional<outgoing> failure = readFailure(ec)) send(*failure);
      return;
    }
    outgoing out = makeOutgoing(answerRequest(parser.get(), remote, answer), parser.get());
    if (!send(out) || !out.keepAlive) return;
  }
}

}  // namespace varnok
