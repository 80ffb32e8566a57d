// Whole HTTP requests: any bytes on one connection, read and answered as the server does (its
// request loop, limits and route table, with the tasks that handlers start run in line) over
// the in-memory OS layer. The first byte picks the page mode, whether the peer is the loopback
// address and how many bytes each read of the connection gets. Besides not crashing or
// hanging:
// - a peer other than 127.0.0.1 changes nothing: no profile, setting or browser window;
// - an API route answers 200 only to a request that carries the token, a component route only
//   to one that carries the component's secret;
// - the developer-mode file tree never serves a file from outside www.
#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "actions/capture_snapshot.h"
#include "actions/program_parts.h"
#include "control/boot_hold.h"
#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/serve_requests.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"
#include "web/connection.h"
#include "web/form.h"
#include "web/guard.h"
#include "web/handlers.h"
#include "web/page.h"
#include "web/server.h"

namespace {

using varnok::fuzz::check;
using error_code = boost::system::error_code;

constexpr int kPort = 30111;
const std::string kSecret(64, 'a');
const std::string kOutside = "outside www: must never be served";

// The connection: reads take the input a chunk at a time, writes are counted and dropped.
class byteStream {
 public:
  byteStream(std::string_view input, size_t chunk) : input_(input), chunk_(chunk) {}

  template <class Buffers>
  size_t read_some(const Buffers& buffers, error_code& ec) {
    if (input_.empty()) {
      ec = boost::asio::error::eof;
      return 0;
    }
    ec = {};
    size_t n = boost::asio::buffer_copy(
        buffers, boost::asio::buffer(input_.data(), std::min(chunk_, input_.size())));
    input_.remove_prefix(n);
    return n;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    size_t n = boost::asio::buffer_size(buffers);
    written_ += n;
    return n;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    error_code ec;
    return write_some(buffers, ec);
  }

 private:
  std::string_view input_;
  size_t chunk_;
  size_t written_ = 0;
};

struct observed {
  std::string store;
  varnok::varnokConfig config;
  std::vector<varnok::browserProcess> browsers;
  bool operator==(const observed&) const = default;
};

observed observe(varnok::profileStore& profiles, varnok::browserRegistry& browsers) {
  observed o;
  o.store = varnok::encodeJson(varnok::targetData{profiles.peek().targets});
  o.config = varnok::appConfig.snapshot();
  o.browsers = browsers.list();
  return o;
}

// The route table of the server with its tasks run in line: "/newProcess" and "/delProcess"
// register and remove at once instead of on a task of their own, and "/shutdown" starts no
// exit task (a fuzz run cannot end the program). So every input ends with all its effects
// done, and no task outlives it.
void registerNow(const varnok::webContext& ctx, const varnok::webRequest& req, varnok::webReply&) {
  varnok::webForm form = varnok::parseForm(req);
  ctx.browsers->addNewBrowser(varnok::atoUint32(varnok::formValue(form, "p")),
                              varnok::atoUint32(varnok::formValue(form, "wh")));
}

void removeNow(const varnok::webContext& ctx, const varnok::webRequest& req, varnok::webReply&) {
  ctx.browsers->delBrowser(varnok::atoUint32(varnok::formValue(varnok::parseForm(req), "p")));
}

void exitNever(const varnok::webContext&, const varnok::webRequest&, varnok::webReply&) {}

std::vector<varnok::webRoute> fuzzRoutes(bool devMode) {
  std::vector<varnok::webRoute> routes = varnok::makeRoutes(devMode);
  for (varnok::webRoute& r : routes) {
    if (r.handler == varnok::newProcess) r.handler = registerNow;
    if (r.handler == varnok::delProcess) r.handler = removeNow;
    if (r.handler == varnok::shutdownProc) r.handler = exitNever;
  }
  return routes;
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// The run's working directory, removed when the run ends without a failure.
std::filesystem::path workDir;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("varnok-fuzz-http-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  workDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(workDir, ec);
  });
  writeFile(dir / "www" / "index.html", "<!doctype html><title>dev page</title>");
  writeFile(dir / "www" / "jquery.js", "/* jquery */");
  writeFile(dir / "www" / "sub" / "a.css", "a{}");
  writeFile(dir / "secret.txt", kOutside);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<varnok::webRoute> kRoutes[2] = {fuzzRoutes(false), fuzzRoutes(true)};
  const uint8_t mode = data[0];
  const bool devMode = mode & 1;
  const bool loopback = !(mode & 2);
  const size_t chunk = (mode >> 2) ? (mode >> 2) : SIZE_MAX;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  varnok::port::resetFakeOs();  // and the machine the in-memory enumeration lists: none
  // The owners of this input's run, fresh for each.
  varnok::programParts parts;
  varnok::activityLog& activity = parts.activity;
  varnok::profileStore& profiles = parts.profiles;
  varnok::passRunner& passes = parts.passes;
  varnok::browserRegistry& browsers = parts.browsers;
  varnok::detectionLoop& detection = parts.detection;
  varnok::appConfig.store(varnok::defaultConfig());

  const auto& routes = kRoutes[devMode];
  // The program's parts, new for each input as for each start of the program.
  varnok::captureSnapshot& capture = parts.capture;
  varnok::bootHoldState& bootHold = parts.bootHold;
  varnok::webContext ctx;
  ctx.capture = &capture;
  ctx.bootHold = &bootHold;
  ctx.port = kPort;
  ctx.pageToken = kSecret;
  ctx.componentSecret = kSecret;
  ctx.shutdown = [] {};
  ctx.profiles = &profiles;
  ctx.passes = &passes;
  ctx.activity = &activity;
  ctx.browsers = &browsers;
  ctx.detection = &detection;
  ctx.parts = &parts;
  const std::string remote = loopback ? "127.0.0.1:50000" : "10.0.0.7:50000";
  const observed before = observe(profiles, browsers);

  byteStream stream(bytes, chunk);
  varnok::serveRequests(stream, remote, [&](const varnok::webRequest& req) {
    varnok::webReply reply = varnok::dispatch(routes, ctx, req);
    const varnok::webRoute* route = varnok::findRoute(routes, req.path);
    if (reply.status == 200 && route && route->access == varnok::routeAccess::token)
      check(req.token == kSecret, "an API reply without the token", req.path);
    if (reply.status == 200 && route && route->access == varnok::routeAccess::component)
      check(req.componentKey == kSecret, "a component reply without the secret", req.path);
    if (devMode)
      check(reply.body != kOutside, "the file tree served a file from outside www", req.path);
    return reply;
  });

  if (!loopback)
    check(observe(profiles, browsers) == before,
          "a request from another address changed the state");
  return 0;
}
