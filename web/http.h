// One request as the handlers see it and the reply they fill in. The server turns the bytes on
// the wire into a webRequest and a webReply back into bytes; handlers never see the socket.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/locking.h"

namespace varnok {

class profileStore;
class passRunner;
class activityLog;
class browserRegistry;
class detectionLoop;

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
  // When the server took the connection in (unset outside the server).
  std::chrono::steady_clock::time_point connectedAt;
};

struct webReply {
  unsigned status = 200;
  std::string contentType = kTextPlain;
  std::string body;
  // A body shared with other replies (the page, a support file): sent instead of body.
  std::shared_ptr<const std::string> shared;
  std::vector<std::pair<std::string, std::string>> headers;  // extra fields, in order
  // Runs after the reply has gone out (or failed to), on the connection's task.
  std::function<void()> afterWrite;
};

// The support files of the www directory as first read, shared by every reply that carries
// one; a file that could not be read is tried again at the next request.
class wwwFiles {
 public:
  // The bytes kept for path, or those that read gives now (kept from then on); none when read
  // gives none. One read at a time: a file is read once however many ask for it together.
  std::shared_ptr<const std::string> bytesOf(
      const std::string& path, const std::function<std::optional<std::string>()>& read)
      VARNOK_EXCLUDES(mu_) {
    mutexLock l(mu_);
    auto it = bytes_.find(path);
    if (it != bytes_.end()) return it->second;
    std::optional<std::string> text = read();
    if (!text) return nullptr;
    return bytes_.emplace(path, std::make_shared<const std::string>(std::move(*text)))
        .first->second;
  }

 private:
  mutex mu_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> bytes_
      VARNOK_GUARDED_BY(mu_);
};

// The page's script modules as decoded at server start, by the path they are served at.
using pageScripts = std::map<std::string, std::shared_ptr<const std::string>, std::less<>>;
class bootHoldState;
class captureSnapshot;
struct programParts;

// What the handlers get from the server beside the request.
struct webContext {
  int port = 0;                             // the port the server listens on
  std::string pageToken;                    // written into the page; the admin API wants it back
  std::string componentSecret;              // what the process-event component proves itself with
  std::shared_ptr<const std::string> page;  // the page buffer with the token written in
  std::shared_ptr<wwwFiles> files;          // none: each request reads its file
  std::shared_ptr<const pageScripts> scripts;  // the page's modules (none: not found)
  std::function<void()> shutdown;              // what "/shutdown" calls one second after answering
  std::function<void()> quitAsking;            // the same for "/shutdown?ask=1" (none: shutdown)
  captureSnapshot* capture = nullptr;          // the inventory a capture of the page started with
  bootHoldState* bootHold = nullptr;           // what is held back from Windows' start-up
  // What the handlers act on: the program's profile store, pass runner, activity list, browser
  // registry and detection loop.
  profileStore* profiles = nullptr;
  passRunner* passes = nullptr;
  activityLog* activity = nullptr;
  browserRegistry* browsers = nullptr;
  detectionLoop* detection = nullptr;
  programParts* parts = nullptr;  // the whole set, for the use cases that take it (actions/)
};

using webHandler = void (*)(const webContext& ctx, const webRequest& req, webReply& reply);

}  // namespace varnok
