// A fixture for the web server's tests: a fresh temporary working directory, the in-memory OS
// reset, the store, settings, snapshot and browser registry emptied, and a server on
// 127.0.0.1 with a port the system picks, served on a thread of its own. The client speaks
// HTTP over a real loopback socket and can bind another loopback address (127.0.0.2).
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "actions/capture_snapshot.h"
#include "actions/program_parts.h"
#include "app/consent_box.h"
#include "control/boot_hold.h"
#include "control/pass_runner.h"
#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "port/fake/fake_os.h"
#include "port/fake/fake_service_control.h"
#include "port/fake/fake_system_inventory.h"
#include "store/config.h"
#include "store/target_store.h"
#include "web/guard.h"
#include "web/handlers.h"
#include "web/server.h"

namespace varnok::webtest {

namespace http = boost::beast::http;
using httpReply = http::response<http::string_body>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// What the component of the tests' servers proves itself with.
inline const std::string kComponentSecret = "c0ffee-component-secret";

// The content of the page's varnok-token meta element, or "" when it has none.
inline std::string tokenIn(const std::string& page) {
  const std::string meta = "<meta name=\"varnok-token\" content=\"";
  size_t at = page.find(meta);
  if (at == std::string::npos) return "";
  at += meta.size();
  return page.substr(at, page.find('"', at) - at);
}

inline const std::string kNet = "C:\\Windows\\system32\\net.exe";
inline const std::string kTaskkill = "C:\\Windows\\system32\\taskkill.exe";

// A request exactly as it goes on the wire; Content-Length is added for a body.
inline std::string rawRequest(const std::string& method, const std::string& target,
                              const Headers& headers, const std::string& body = "") {
  std::string r = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) r += name + ": " + value + "\r\n";
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Connection: close\r\n\r\n" + body;
  return r;
}

// Sends raw from the local address `from` and reads one reply. A failure of the connection
// gives status 0 and the error in the body.
inline httpReply sendRaw(int port, const std::string& raw, const std::string& from = "127.0.0.1",
                         bool headOnly = false) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  tcp::socket sock(io);
  boost::system::error_code ec;
  httpReply fail;
  fail.result(0);
  sock.open(tcp::v4(), ec);
  if (!ec) sock.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
  if (!ec)
    sock.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) {
    fail.body() = ec.message();
    return fail;
  }
  // The request is written while the reply is read: a server may answer (431, say) and close
  // before it has read everything, and a client blocked in its write would never see that. A
  // reply that never comes fails the request after a while instead of hanging the test.
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  parser.skip(headOnly);
  asio::steady_timer deadline(io, std::chrono::seconds(30));
  boost::system::error_code readEc = asio::error::timed_out;
  asio::async_write(sock, asio::buffer(raw), [](boost::system::error_code, size_t) {});
  http::async_read(sock, buffer, parser, [&](boost::system::error_code e, size_t) {
    readEc = e;
    deadline.cancel();
    sock.close(ec);  // ends a write still under way
  });
  deadline.async_wait([&](boost::system::error_code e) {
    if (!e) sock.close(ec);  // the read ends with an error
  });
  io.run();
  if (readEc) {
    fail.body() = readEc.message();
    return fail;
  }
  return parser.release();
}

inline std::optional<std::string> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The machine that the in-memory enumeration lists.
struct machine {
  std::vector<Win32_Process> processes;
  std::vector<Win32_Service> services;
  bool processQueryFails = false;
  bool serviceQueryFails = false;
};

inline void script(const machine& m) {
  {
    mutexLock l(port::fakeSystemInventory().mu);
    std::vector<port::ProcessRecord> processes;
    for (const auto& p : m.processes)
      processes.push_back({p.ProcessId, p.Name, p.CommandLine, "", p.Status, p.Description});
    std::vector<port::ServiceRecord> services;
    for (const auto& s : m.services)
      services.push_back(
          {s.ProcessId, s.AcceptStop, s.Name, s.Caption, s.PathName, s.State, "", s.Description});
    port::fakeSystemInventory().processes = processes;
    port::fakeSystemInventory().services = services;
    port::fakeSystemInventory().processErr.reset();
    port::fakeSystemInventory().serviceErr.reset();
    if (m.processQueryFails) port::fakeSystemInventory().processErr = "process query failed";
    if (m.serviceQueryFails) port::fakeSystemInventory().serviceErr = "service query failed";
  }
  // The process table lists the same processes (from id 1000 on, unless the test gave rows of
  // its own), all of them in VARNOK's session, where a stop pass ends programs; it is the same
  // walk as the process list, so it fails with it.
  recursiveLock l(port::fakeOs().mu);
  if (port::fakeOs().processRows.empty()) {
    uint32_t pid = 1000;
    for (const auto& p : m.processes)
      port::fakeOs().processRows.push_back({pid++, 1, p.Name, "", 0});
  }
  for (const auto& row : port::fakeOs().processRows)
    port::fakeOs().processSessions.emplace(row.pid, 1);
  port::fakeOs().processSessions.emplace(port::fakeOs().processId, 1);
  port::fakeOs().processTableErr.reset();
  if (m.processQueryFails) port::fakeOs().processTableErr = "process table failed";
  // The service manager's configuration holds the same programs.
  for (const auto& s : m.services)
    if (!s.PathName.empty()) port::fakeOs().serviceBinaryPaths.emplace(s.Name, s.PathName);
}

// The request that ends the process table's (first) process of an image name, as the in-memory
// service manager records it.
inline std::string killOf(const std::string& image) {
  recursiveLock l(port::fakeOs().mu);
  for (const auto& row : port::fakeOs().processRows)
    if (row.image == image) return "end " + std::to_string(row.pid);
  return "end <none>";
}

// Holds the first read of the in-memory enumeration until release() (the scripted machine
// answers it, and every later read at once), for tests of what goes on while a handler waits
// for one. The hook keeps its own share of the state, so a read that comes after the test has
// ended still finds it.
class heldFirstQuery {
 public:
  heldFirstQuery() : state_(std::make_shared<state>()) {
    state_->released = state_->release.get_future().share();
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().onRead = [s = state_](port::FakeInventoryRead) {
      std::call_once(s->once, [&] {
        s->entered.set_value();
        s->released.wait();
      });
    };
  }
  ~heldFirstQuery() { release(); }
  // True once a read is held, within the bound.
  bool entered(std::chrono::seconds bound) {
    return state_->enteredFuture.wait_for(bound) == std::future_status::ready;
  }
  void release() {
    if (!state_->releasedYet.exchange(true)) state_->release.set_value();
  }

 private:
  struct state {
    std::once_flag once;
    std::promise<void> entered, release;
    std::future<void> enteredFuture = entered.get_future();
    std::shared_future<void> released;
    std::atomic<bool> releasedYet{false};
  };
  std::shared_ptr<state> state_;
};

inline Win32_Process proc(const std::string& name, uint32_t pid = 100) {
  Win32_Process p;
  p.ProcessId = pid;
  p.Name = name;
  p.CommandLine = "C:\\Plug\\" + name;
  return p;
}

inline Win32_Service svc(const std::string& name, bool acceptStop) {
  Win32_Service s;
  s.Name = name;
  s.AcceptStop = acceptStop;
  s.State = acceptStop ? "Running" : "Stopped";
  return s;
}

// A profile with a name only (its lists absent).
inline oneTarget site(const std::string& name) {
  oneTarget t;
  t.SiteName = name;
  return t;
}

inline oneTarget profile(const std::string& site, std::vector<Win32_Process> p = {},
                         std::vector<Win32_Service> s = {}, std::vector<Win32_Service> ns = {}) {
  return {site, std::move(p), std::move(s), std::move(ns)};
}

inline int launchesMentioning(const std::string& text) {
  int n = 0;
  for (const std::string& call : port::fakeServiceCalls())
    if (call.find(text) != std::string::npos) ++n;
  recursiveLock l(port::fakeOs().mu);
  for (const auto& launch : port::fakeOs().launches)
    if (launch.commandLine.find(text) != std::string::npos) ++n;
  return n;
}

// Every look at what runs: reads of the enumeration and of the process table.
inline size_t machineReads() {
  size_t reads = static_cast<size_t>(port::fakeInventoryReads());
  recursiveLock l(port::fakeOs().mu);
  return reads + static_cast<size_t>(port::fakeOs().processTableReads);
}

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    previous_ = fs::current_path();
    std::random_device random;
    do {
      dir_ = fs::temp_directory_path() /
             ("varnok-web-" + std::to_string(random()) + std::to_string(random()));
    } while (!fs::create_directory(dir_));
    fs::current_path(dir_);
    port::resetFakeOs();
    {
      recursiveLock held(port::fakeOs().mu);
      port::fakeOs().existingFiles = {kNet, kTaskkill};
    }
    appConfig.store({});
  }

  void TearDown() override {
    stopServer();
    awaitBrowserJobs(browsers);
    {
      mutexLock l(port::fakeSystemInventory().mu);
      port::fakeSystemInventory().onRead = nullptr;
    }
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Starts the server with setup (its listening hook is the fixture's) and waits until it
  // listens. shutdown and openWeb default to recorders so that nothing ends the test; the
  // component's secret defaults to kComponentSecret; the consent box is the program's, on the
  // in-memory desktop (scriptAnswer), unless noConsentBox.
  void startServer(webSetup setup = {}, bool noConsentBox = false) {
    if (!setup.profiles) setup.profiles = &store;
    if (!setup.passes) setup.passes = &passes;
    if (!setup.activity) setup.activity = &activity;
    if (!setup.browsers) setup.browsers = &browsers;
    if (!setup.detection) setup.detection = &detection;
    if (!setup.parts) setup.parts = &parts_;
    if (!setup.shutdown) setup.shutdown = [this] { recordShutdown(); };
    parts_.askConsent = consentAsker();
    if (!noConsentBox)
      parts_.askConsent = [this](const std::vector<consentItem>& items) {
        return consentBox_.askStoreConsent(items);
      };
    if (setup.componentSecret.empty()) setup.componentSecret = kComponentSecret;
    if (!setup.capture) setup.capture = &capture_;
    if (!setup.bootHold) setup.bootHold = &bootHold_;
    std::promise<std::pair<int, std::function<void()>>> listening;
    auto ready = listening.get_future();
    setup.listening = [&listening](int port, std::function<void()> stop) {
      listening.set_value({port, std::move(stop)});
    };
    server_ = std::thread([setup, this, &listening] {
      bool told = false;
      webSetup s = setup;
      s.listening = [&](int port, std::function<void()> stop) {
        told = true;
        setup.listening(port, std::move(stop));
      };
      serverResult_ = runWebServer("127.0.0.1", 0, s);
      if (!told) listening.set_value({0, nullptr});
    });
    auto [port, stop] = ready.get();
    ASSERT_NE(port, 0) << "the server did not listen: " << serverResult_.value_or("");
    port_ = port;
    stop_ = std::move(stop);
    token_.clear();
  }

  void stopServer() {
    if (stop_) stop_();
    if (server_.joinable()) server_.join();
    stop_ = nullptr;
  }

  // The Host header the server answers to.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The token as the page carries it, fetched once.
  const std::string& token() {
    if (token_.empty())
      token_ = tokenIn(sendRaw(port_, rawRequest("GET", "/", {{"Host", host()}})).body());
    return token_;
  }

  // A request as the admin page sends it: own Host, the page's token, same-origin.
  httpReply api(const std::string& target, const std::string& method = "GET",
                const std::string& body = "", Headers extra = {}) {
    Headers h = {{"Host", host()}, {kTokenHeader, token()}};
    h.insert(h.end(), extra.begin(), extra.end());
    return sendRaw(port_, rawRequest(method, target, h, body));
  }

  // A request as the process-event component sends it: Host and its secret.
  httpReply component(const std::string& target, const std::string& from = "127.0.0.1") {
    return sendRaw(
        port_, rawRequest("GET", target, {{"Host", host()}, {kComponentHeader, kComponentSecret}}),
        from);
  }

  void recordShutdown() {
    mutexLock l(shutdownMu_);
    shutdownAt_.push_back(std::chrono::steady_clock::now());
    shutdownCv_.notifyAll();
  }

  // A context for a handler called without the server: this test's owners.
  webContext context() {
    webContext ctx;
    ctx.profiles = &store;
    ctx.passes = &passes;
    ctx.activity = &activity;
    ctx.browsers = &browsers;
    ctx.detection = &detection;
    ctx.parts = &parts_;
    return ctx;
  }

  // The profiles the store holds now, and the profiles it is to hold.
  OptList<oneTarget> stored() { return store.peek().targets; }
  void setProfiles(std::vector<oneTarget> targets) { store.setProfiles(std::move(targets)); }

  // This test's owners, one set as the program's, which the server's handlers act on.
  programParts parts_;
  activityLog& activity = parts_.activity;
  profileStore& store = parts_.profiles;
  passRunner& passes = parts_.passes;
  browserRegistry& browsers = parts_.browsers;
  detectionLoop& detection = parts_.detection;

  std::filesystem::path dir_;
  int port_ = 0;
  Error serverResult_;
  consentBox consentBox_;  // the program's box, on the in-memory desktop
  mutex shutdownMu_;
  condition shutdownCv_;
  std::vector<std::chrono::steady_clock::time_point> shutdownAt_ VARNOK_GUARDED_BY(shutdownMu_);
  // The program's own parts, new for each test; startServer hands them to the handlers.
  captureSnapshot& capture_ = parts_.capture;
  bootHoldState& bootHold_ = parts_.bootHold;

 private:
  std::filesystem::path previous_;
  std::thread server_;
  std::function<void()> stop_;
  std::string token_;
};

// s percent-encoded for a query string or form body (unreserved characters kept).
inline std::string urlEncode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A profile's program as the page sends it: its name and command line.
inline Win32_Process program(const std::string& name, const std::string& commandLine) {
  Win32_Process p;
  p.Name = name;
  p.CommandLine = commandLine;
  return p;
}

// The consent boxes shown so far, and the answer the next one gets (none: it stays up).
inline std::vector<port::FakeYesNo> boxes() {
  recursiveLock l(port::fakeOs().mu);
  return port::fakeOs().yesNoBoxes;
}
inline void scriptAnswer(std::optional<port::YesNoAnswer> a) {
  recursiveLock l(port::fakeOs().mu);
  port::fakeOs().yesNoAnswer = a;
}

}  // namespace varnok::webtest
