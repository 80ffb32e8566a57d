// The parser of one request: Beast's HTTP/1.1 parser with the server's own rules on top. It
// keeps the header fields only (a chunked body's trailer fields are read and dropped, so no
// check ever sees them), refuses a field whose name or value does not fit a header field of
// the message (431), refuses framing that HTTP/1.1 does not allow exactly (400) and a second
// Host, Origin, Sec-Fetch-Site or Cookie field (400). It never throws for what it reads.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnok {

using httpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The longest field name or value a request may carry (the message's field storage holds no
// more).
inline constexpr size_t kFieldLimit = 65533;

class requestParser : public boost::beast::http::basic_parser<true> {
 public:
  // With the server's limits on the request line and headers and on the body.
  requestParser();

  httpRequest& get() { return msg_; }
  const httpRequest& get() const { return msg_; }

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;
  using field = boost::beast::http::field;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(field name, string_view nameText, string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  size_t append(string_view body, error_code& ec);

  httpRequest msg_;
  int transferEncodings_ = 0;
  bool badTransferEncoding_ = false;
};

}  // namespace varnok
