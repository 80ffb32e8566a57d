#include "web/connection.h"

#include <cctype>
#include <exception>

namespace varnok {

namespace http = boost::beast::http;

namespace {

webReply plain(unsigned status, const char* text) {
  webReply reply;
  reply.status = status;
  reply.body = text;
  return reply;
}

// What every reply carries: no other site may frame the page or take a reply for another
// type than the one it is labelled with.
void standardFields(httpResponse& res) {
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::x_frame_options, "DENY");
  res.set("Content-Security-Policy", "frame-ancestors 'none'");
}

void setBody(outgoing& out, webReply& reply) {
  out.bytes = reply.shared ? std::move(reply.shared)
                           : std::make_shared<const std::string>(std::move(reply.body));
  out.res.body() = {out.bytes->data(), out.bytes->size()};
}

}  // namespace

outgoing closingReply(unsigned status, const char* text) {
  webReply reply = plain(status, text);
  outgoing out;
  out.res = httpResponse{static_cast<http::status>(reply.status), 11};
  out.res.set(http::field::content_type, reply.contentType);
  standardFields(out.res);
  setBody(out, reply);
  out.res.keep_alive(false);
  out.res.prepare_payload();
  return out;
}

bool expectsContinue(const httpRequest& msg) {
  std::string expect = connection_detail::headerText(msg, http::field::expect);
  for (char& c : expect) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return msg.version() >= 11 && expect == "100-continue";
}

std::optional<outgoing> readFailure(const boost::system::error_code& ec) {
  if (ec.category() != http::make_error_code(http::error::bad_target).category())
    return std::nullopt;  // the connection failed, timed out or was closed
  switch (static_cast<http::error>(ec.value())) {
    case http::error::end_of_stream:
    case http::error::partial_message:
      return std::nullopt;
    case http::error::header_limit:
    case http::error::buffer_overflow:
      return closingReply(431, "431 Request Header Fields Too Large");
    case http::error::body_limit:
      return closingReply(413, "413 Request Entity Too Large");
    case http::error::bad_alloc:
      return closingReply(503, "503 Service Unavailable");
    default:
      return closingReply(400, "400 Bad Request");
  }
}

webReply answerGuarded(const requestAnswerer& answer, const webRequest& req) {
  try {
    return answer(req);
  } catch (...) {
    return plain(500, "500 Internal Server Error");
  }
}

webReply answerRequest(const httpRequest& msg, const std::string& remote,
                       const requestAnswerer& answer) {
  webRequest req;
  bool readable = false;
  try {
    readable = toWebRequest(msg, remote, req);
  } catch (...) {
    return plain(500, "500 Internal Server Error");
  }
  if (!readable) return plain(400, "400 Bad Request");
  return answerGuarded(answer, req);
}

outgoing makeOutgoing(webReply reply, const httpRequest& msg, bool mayKeepAlive) {
  outgoing out;
  out.keepAlive = mayKeepAlive && msg.keep_alive() && reply.status != 400 && reply.status != 500;
  out.headOnly = msg.method() == http::verb::head;
  out.afterWrite = std::move(reply.afterWrite);
  out.res = httpResponse{static_cast<http::status>(reply.status), msg.version()};
  out.res.set(http::field::content_type, reply.contentType);
  standardFields(out.res);
  for (const auto& [name, value] : reply.headers) out.res.insert(name, value);
  setBody(out, reply);
  out.res.keep_alive(out.keepAlive);
  out.res.prepare_payload();
  return out;
}

}  // namespace varnok
