// One request as the handlers see it and the reply they fill in. The server turns the bytes on
// the wire into a webRequest and a webReply back into bytes; handlers never see the socket.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

inline constexpr const char* kTextPlain = "text/plain; charset=utf-8";
inline constexpr const char* kTextHtml = "text/html; charset=utf-8";

struct webRequest {
  std::string method;         // as sent: "GET", "POST", ...
  std::string path;           // the target's path, percent-decoded
  std::string query;          // the target's query, still encoded, without the "?"
  std::string remoteAddress;  // the peer as "address:port"
  std::string host;           // the Host header ("" when absent)
  std::string origin;         // the Origin header ("" when absent)
  bool hasOrigin = false;
  std::string secFetchSite;          // the Sec-Fetch-Site header ("" when absent)
  std::vector<std::string> cookies;  // every Cookie header, in order
  std::string token;                 // X-Varnok-Token ("" when absent or given twice)
  std::string componentKey;          // X-Varnok-Component ("" when absent or given twice)
  std::string contentType;           // the Content-Type header ("" when absent)
  std::string body;
};

struct webReply {
  unsigned status = 200;
  std::string contentType = kTextPlain;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra fields, in order
  // Runs after the reply has gone out (or failed to), on the connection's task.
  std::function<void()> afterWrite;
};

// What the handlers get from the server beside the request.
struct webContext {
  int port = 0;                    // the port the server listens on
  std::string pageToken;           // written into the page; the admin API wants it back
  std::string componentSecret;     // what the process-event component proves itself with
  std::string page;                // the page buffer with the token written in
  std::function<void()> shutdown;  // what "/shutdown" calls one second after answering
};

using webHandler = void (*)(const webContext& ctx, const webRequest& req, webReply& reply);

}  // namespace varnok
