/*
 * Turns a Beast request into the handlers' webRequest, and a handler's webReply back into a
 * response ready to write. answerRequest converts the message, answers an unparsable target with
 * 400 and runs the answerer through answerGuarded, so an exception becomes 500. makeOutgoing then
 * builds the response. Every response, closingReply's included, gets the fields from
 * standardFields and a body shared through setBody, while readFailure turns Beast's parse errors
 * into closing replies.
 */
#include "web/connection.h"

#include <boost/url/parse.hpp>

#include <cctype>
#include <exception>

#include "web/guard.h"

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
  // A reply that already holds a shared buffer goes out without a copy; otherwise its body string
  // is moved into a new shared string. The span body then points into out.bytes, so the outgoing
  // must live until its write ends.
  out.bytes = reply.shared ? std::move(reply.shared)
                           : std::make_shared<const std::string>(std::move(reply.body));
  out.res.body() = {out.bytes->data(), out.bytes->size()};
}

}  // namespace

bool toWebRequest(const httpRequest& msg, const std::string& remote, webRequest& req) {
  // The path must be a valid one and is percent-decoded; the query goes to the form reader as
  // sent, which skips the pairs that it cannot decode (browsers send raw "[", "]" and UTF-8).
  boost::core::string_view target = msg.target();
  // Only what comes before the first '?' is parsed as the path: "/getVersion?of=program" gives
  // path "/getVersion" and raw query "of=program".
  const size_t mark = target.find('?');
  auto url = boost::urls::parse_origin_form(target.substr(0, mark));
  if (!url) return false;
  req.method = std::string(msg.method_string());
  req.path = url->path();
  if (mark != boost::core::string_view::npos) req.query = std::string(target.substr(mark + 1));
  req.remoteAddress = remote;
  req.host = connection_detail::headerText(msg, http::field::host);
  // Presence is kept apart from the text, so an Origin header with an empty value still counts as
  // sent.
  req.hasOrigin = msg.find(http::field::origin) != msg.end();
  req.origin = connection_detail::headerText(msg, http::field::origin);
  req.secFetchSite = std::string(msg["Sec-Fetch-Site"]);
  for (auto [it, end] = msg.equal_range(http::field::cookie); it != end; ++it)
    req.cookies.emplace_back(it->value());
  // A header given more than once is ignored, which leaves the field empty.
  if (msg.count(kTokenHeader) == 1) req.token = std::string(msg[kTokenHeader]);
  if (msg.count(kComponentHeader) == 1) req.componentKey = std::string(msg[kComponentHeader]);
  req.contentType = connection_detail::headerText(msg, http::field::content_type);
  req.body = msg.body();
  return true;
}

outgoing closingReply(unsigned status, const char* text) {
  webReply reply = plain(status, text);
  outgoing out;
  // 11 is HTTP/1.1, since the request's own version may never have been read.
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
  // Lower-cased first, so "100-Continue" counts too; an HTTP/1.0 client never gets the interim
  // reply.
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
  // An exception while building the request is answered 500, kept apart from an unparsable target,
  // which is 400.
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
  // A 400 or 500 reply closes the connection even when the client asked for keep-alive.
  out.keepAlive = mayKeepAlive && msg.keep_alive() && reply.status != 400 && reply.status != 500;
  // The body is still set for HEAD, so that prepare_payload gives the Content-Length that a GET
  // would get.
  out.headOnly = msg.method() == http::verb::head;
  out.afterWrite = std::move(reply.afterWrite);
  out.res = httpResponse{static_cast<http::status>(reply.status), msg.version()};
  out.res.set(http::field::content_type, reply.contentType);
  standardFields(out.res);
  for (const auto& [name, value] : reply.headers) out.res.insert(name, value);
  setBody(out, reply);
  out.res.keep_alive(out.keepAlive);
  // Last, once the body and keep-alive are final, so that the length and Connection fields match
  // them.
  out.res.prepare_payload();
  return out;
}

}  // namespace varnok
