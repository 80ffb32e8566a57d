// The requests of one connection as the server reads and answers them: HTTP/1.1 parsing with
// the server's limits, "100-continue", the replies to requests that cannot be read, keep-alive
// and HEAD. Written over any stream with blocking reads and writes: the server passes its
// socket, the fuzz target a buffer of bytes.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "web/http.h"
#include "web/server.h"

namespace varnok {

using httpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The request as the handlers see it; false when its target is not a path with an optional
// query (the only form a client of this server sends).
bool toWebRequest(const httpRequest& msg, const std::string& remote, webRequest& req);

// What answers one readable request (the route table's dispatch in the server). An exception
// drops the connection.
using requestAnswerer = std::function<webReply(const webRequest&)>;

namespace connection_detail {

namespace http = boost::beast::http;

inline std::string headerText(const httpRequest& msg, http::field f) {
  auto it = msg.find(f);
  return it == msg.end() ? std::string() : std::string(it->value());
}

inline bool isExpectContinue(const httpRequest& msg) {
  std::string expect = headerText(msg, http::field::expect);
  for (char& c : expect) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return msg.version() >= 11 && expect == "100-continue";
}

// Writes the reply; a HEAD request gets the header only. False when the connection failed.
template <class Stream>
bool writeReply(Stream& stream, webReply& reply, unsigned version, bool keepAlive, bool headOnly) {
  http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::content_type, reply.contentType);
  for (const auto& [name, value] : reply.headers) res.insert(name, value);
  res.body() = std::move(reply.body);
  res.keep_alive(keepAlive);
  res.prepare_payload();
  boost::system::error_code ec;
  if (headOnly) {
    http::response_serializer<http::string_body> sr{res};
    http::write_header(stream, sr, ec);
  } else {
    http::write(stream, res, ec);
  }
  return !ec;
}

// The reply to a request that could not be read, after which the connection closes.
template <class Stream>
void writeError(Stream& stream, unsigned version, unsigned status, const char* text) {
  webReply reply;
  reply.status = status;
  reply.body = text;
  writeReply(stream, reply, version, false, false);
}

}  // namespace connection_detail

// Reads and answers the requests on stream until the connection ends, fails or is to close.
// remote is the peer as "address:port".
template <class Stream>
void serveRequests(Stream& stream, const std::string& remote, const requestAnswerer& answer) {
  namespace http = boost::beast::http;
  using namespace connection_detail;
  boost::system::error_code ec;
  boost::beast::flat_buffer buffer;
  const auto& parseErrors = http::make_error_code(http::error::bad_target).category();
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    http::read_header(stream, buffer, parser, ec);
    if (!ec && !parser.is_done()) {
      if (isExpectContinue(parser.get()))
        boost::asio::write(stream, boost::asio::buffer("HTTP/1.1 100 Continue\r\n\r\n", 25), ec);
      if (!ec) http::read(stream, buffer, parser, ec);
    }
    if (ec == http::error::header_limit) {
      writeError(stream, 11, 431, "431 Request Header Fields Too Large");
      return;
    }
    if (ec == http::error::body_limit) {
      writeError(stream, 11, 413, "413 Request Entity Too Large");
      return;
    }
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return;
    if (ec) {
      if (ec.category() == parseErrors) writeError(stream, 11, 400, "400 Bad Request");
      return;
    }
    const httpRequest& msg = parser.get();
    webRequest req;
    webReply reply;
    if (toWebRequest(msg, remote, req)) {
      try {
        reply = answer(req);
      } catch (const std::exception&) {
        return;  // drop the connection; the server goes on
      }
    } else {
      reply.status = 400;
      reply.body = "400 Bad Request";
    }
    const bool keepAlive = msg.keep_alive() && reply.status != 400;
    const bool written =
        writeReply(stream, reply, msg.version(), keepAlive, msg.method() == http::verb::head);
    if (reply.afterWrite) reply.afterWrite();
    if (!written || !keepAlive) return;
  }
}

}  // namespace varnok
