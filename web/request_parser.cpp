#include "web/request_parser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <new>

#include "web/request_limits.h"

namespace varnok {

namespace http = boost::beast::http;

namespace {

// The fields that a check reads as one value; a request that sends one of them twice is
// refused rather than judged by either copy.
constexpr const char* kSingleFields[] = {"Host", "Origin", "Sec-Fetch-Site", "Cookie"};

}  // namespace

requestParser::requestParser() {
  header_limit(static_cast<std::uint32_t>(kHeaderLimit));
  body_limit(kBodyLimit);
}

void requestParser::on_request_impl(http::verb method, string_view methodText, string_view target,
                                    int version, error_code& ec) {
  try {
    msg_.target(target);
    if (method == http::verb::unknown) {
      msg_.method_string(methodText);
    } else {
      msg_.method(method);
    }
    msg_.version(version);
  } catch (const std::bad_alloc&) {
    ec = http::error::bad_alloc;
  }
}

void requestParser::on_response_impl(int, string_view, int, error_code& ec) {
  ec = http::error::bad_status;  // never called for a request
}

void requestParser::on_field_impl(field name, string_view nameText, string_view value,
                                  error_code& ec) {
  if (is_header_done()) return;  // a trailer field: read, never used
  if (nameText.size() > kFieldLimit || value.size() > kFieldLimit) {
    ec = http::error::header_limit;
    return;
  }
  if (name == field::transfer_encoding) {
    ++transferEncodings_;
    // The one coding this server reads is chunked, on its own.
    if (!boost::beast::iequals(value, "chunked")) badTransferEncoding_ = true;
  }
  try {
    msg_.insert(name, nameText, value);
  } catch (const std::exception&) {
    ec = http::error::bad_alloc;
  }
}

void requestParser::on_header_impl(error_code& ec) {
  // Framing that two readers of the same bytes could take differently: a transfer coding
  // that leaves the body's end unknown, two Transfer-Encoding fields, or one in HTTP/1.0.
  if (transferEncodings_ > 1 || badTransferEncoding_ ||
      (transferEncodings_ == 1 && msg_.version() < 11)) {
    ec = http::error::bad_transfer_encoding;
    return;
  }
  for (const char* name : kSingleFields) {
    if (msg_.count(name) > 1) {
      ec = http::error::bad_field;
      return;
    }
  }
}

void requestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {
  // No room is reserved for an announced length: it grows with what arrives.
}

size_t requestParser::append(string_view body, error_code& ec) {
  try {
    msg_.body().append(body.data(), body.size());
  } catch (const std::exception&) {
    ec = http::error::bad_alloc;
    return 0;
  }
  return body.size();
}

size_t requestParser::on_body_impl(string_view body, error_code& ec) {
  return append(body, ec);
}

void requestParser::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

size_t requestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
  return append(body, ec);
}

void requestParser::on_finish_impl(error_code&) {}

}  // namespace varnok
