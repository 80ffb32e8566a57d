// The steps that every request of a connection goes through, whoever drives the connection
// (the server's sessions, web/session.h, asynchronously): the request as the handlers see it,
// "100-continue", the replies to requests that cannot be read, the guarded answer, keep-alive
// and HEAD.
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
#include "web/request_limits.h"
#include "web/request_parser.h"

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

}  // namespace varnok
