// The server's request steps (web/connection.h) driven with blocking reads and writes over any
// stream, so that a fuzz target can pass a buffer of bytes through them as the server's
// sessions do asynchronously.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <string>

#include "web/connection.h"

namespace varnok {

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
