// Latency and throughput of the admin API over loopback: "/getVersion" (routing, checks and
// a constant reply) and "/getTargetList" with 200 profiles (two inventories from the in-memory
// WMI, the counts, the JSON of all profiles and the heap trim), alone and while another client
// runs stop and start passes one after another, each under N concurrent keep-alive clients for
// a fixed time. Beside it, in the same run: a minimal Beast server on a thread per connection
// that answers a constant, once with the 3 bytes of "/getVersion" and once with as many bytes
// as "/getTargetList" sends.
//
// The clients are N connections driven from one thread of their own (asynchronous), so that the
// load is the same for both servers and its threads do not crowd either off the two cores;
// --client-threads gives each connection a blocking thread instead.
//
//   api_bench [--client-threads] [seconds per run] [client counts...]
//                                                      (default: 5 s, 1, 8 and 32 clients)
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstring>
#include <memory>
#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "actions/program_parts.h"
#include "control/pass_runner.h"
#include "port/fake/fake_system_inventory.h"
#include "store/config.h"
#include "store/target_store.h"
#include "web/guard.h"
#include "web/server.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;
using namespace varnok;

namespace {

// ---------------------------------------------------------------------------------------------
// The machine and the profiles

constexpr int kProfiles = 200;
constexpr int kProcesses = 250;
constexpr int kServices = 300;

void scriptMachine() {
  std::vector<port::ProcessRecord> processes;
  std::vector<port::ServiceRecord> services;
  for (int i = 0; i < kProcesses; ++i) {
    port::ProcessRecord p;
    p.pid = 1000 + static_cast<uint32_t>(i);
    p.name = "proc" + std::to_string(i) + ".exe";
    p.commandLine = "C:\\Program Files\\Vendor\\" + p.name + " --background";
    p.path = "C:\\Program Files\\Vendor\\" + p.name;
    p.description = "Process number " + std::to_string(i);
    processes.push_back(p);
  }
  for (int i = 0; i < kServices; ++i)
    services.push_back({2000 + static_cast<uint32_t>(i), i % 3 != 0, "svc" + std::to_string(i),
                        "Service " + std::to_string(i),
                        "C:\\Windows\\system32\\svc" + std::to_string(i) + ".exe", "Running",
                        "Auto", "A service"});
  mutexLock l(port::fakeSystemInventory().mu);
  port::fakeSystemInventory().processes = processes;
  port::fakeSystemInventory().services = services;
}

// Each profile: three programs and three services, about half of them present.
void fillStore(profileStore& profiles) {
  std::vector<oneTarget> targets;
  for (int p = 0; p < kProfiles; ++p) {
    oneTarget t;
    t.SiteName = "site" + std::to_string(p) + ".example";
    t.Process.emplace();
    t.Service.emplace();
    t.NsService.emplace();
    for (int k = 0; k < 3; ++k) {
      Win32_Process proc;
      proc.Name = "proc" + std::to_string((p * 3 + k) % (2 * kProcesses)) + ".exe";
      proc.CommandLine = "C:\\Program Files\\Vendor\\" + proc.Name;
      proc.Description = "보안 프로그램";
      t.Process->push_back(proc);
    }
    for (int k = 0; k < 2; ++k) {
      Win32_Service s;
      s.Name = "svc" + std::to_string((p * 2 + k) % (2 * kServices));
      s.AcceptStop = true;
      s.PathName = "C:\\Windows\\system32\\" + s.Name + ".exe";
      t.Service->push_back(s);
    }
    Win32_Service ns;
    ns.Name = "svc" + std::to_string((p * 3) % kServices);
    t.NsService->push_back(ns);
    targets.push_back(t);
  }
  profiles.setProfiles(std::move(targets));
}

// ---------------------------------------------------------------------------------------------
// The baseline: a thread per connection, a constant reply, nothing else

void baselineConnection(tcp::socket sock, std::shared_ptr<const std::string> body) {
  boost::system::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> req;
    http::read(sock, buffer, req, ec);
    if (ec) break;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = *body;
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    http::write(sock, res, ec);
    if (ec || !req.keep_alive()) break;
  }
  sock.shutdown(tcp::socket::shutdown_send, ec);
}

struct baselineServer {
  explicit baselineServer(std::string body)
      : body(std::make_shared<const std::string>(std::move(body))) {}
  std::shared_ptr<const std::string> body;
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;
  std::atomic<bool> stopping{false};

  void start() {
    thread = std::thread([this] {
      for (;;) {
        boost::system::error_code ec;
        tcp::socket sock(io);
        acceptor.accept(sock, ec);
        if (stopping) return;
        if (!ec) std::thread(baselineConnection, std::move(sock), body).detach();
      }
    });
  }
  int port() const { return acceptor.local_endpoint().port(); }
  void stop() {
    stopping = true;
    // Wake the blocked accept with one last connection.
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port())}, ec);
    thread.join();
  }
};

// ---------------------------------------------------------------------------------------------
// Clients

struct runResult {
  std::vector<double> micros;  // latency of each request
  size_t bytes = 0;            // body size of the last reply
  size_t failures = 0;
};

runResult runClients(int port, const std::string& target, const std::string& token, int clients,
                     std::chrono::milliseconds duration) {
  std::vector<std::future<runResult>> futures;
  const auto deadline = clock_type::now() + duration;
  for (int c = 0; c < clients; ++c) {
    futures.push_back(std::async(std::launch::async, [=] {
      runResult r;
      asio::io_context io;
      tcp::socket sock(io);
      boost::system::error_code ec;
      sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
      if (ec) {
        ++r.failures;
        return r;
      }
      sock.set_option(tcp::no_delay(true), ec);
      http::request<http::empty_body> req{http::verb::get, target, 11};
      req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
      if (!token.empty()) req.set(kTokenHeader, token);
      boost::beast::flat_buffer buffer;
      buffer.reserve(65536);  // reads of up to 64 KiB, not 512 bytes
      while (clock_type::now() < deadline) {
        const auto t0 = clock_type::now();
        http::write(sock, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(sock, buffer, res, ec);
        if (ec || res.result_int() != 200) {
          ++r.failures;
          break;
        }
        r.micros.push_back(
            std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
        r.bytes = res.body().size();
      }
      return r;
    }));
  }
  runResult all;
  for (auto& f : futures) {
    runResult r = f.get();
    all.micros.insert(all.micros.end(), r.micros.begin(), r.micros.end());
    all.bytes = std::max(all.bytes, r.bytes);
    all.failures += r.failures;
  }
  return all;
}

// N keep-alive connections on one thread: each sends its request as soon as it has read the
// reply to the last one.
struct asyncClient {
  explicit asyncClient(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  http::request<http::empty_body> req;
  boost::beast::flat_buffer buffer;
  std::optional<http::response<http::string_body>> res;
  clock_type::time_point sent;
  runResult result;
};

void nextRequest(asyncClient& c, clock_type::time_point deadline) {
  if (clock_type::now() >= deadline) return;
  c.sent = clock_type::now();
  http::async_write(c.sock, c.req, [&c, deadline](boost::system::error_code ec, size_t) {
    if (ec) {
      ++c.result.failures;
      return;
    }
    c.res.emplace();
    http::async_read(c.sock, c.buffer, *c.res, [&c, deadline](boost::system::error_code e, size_t) {
      if (e || c.res->result_int() != 200) {
        ++c.result.failures;
        return;
      }
      c.result.micros.push_back(
          std::chrono::duration<double, std::micro>(clock_type::now() - c.sent).count());
      c.result.bytes = c.res->body().size();
      nextRequest(c, deadline);
    });
  });
}

runResult runAsyncClients(int port, const std::string& target, const std::string& token,
                          int clients, std::chrono::milliseconds duration) {
  asio::io_context io(1);
  std::vector<std::unique_ptr<asyncClient>> all;
  runResult total;
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_unique<asyncClient>(io);
    boost::system::error_code ec;
    c->sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) {
      ++total.failures;
      continue;
    }
    c->sock.set_option(tcp::no_delay(true), ec);
    c->req = {http::verb::get, target, 11};
    c->req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!token.empty()) c->req.set(kTokenHeader, token);
    c->buffer.reserve(65536);
    all.push_back(std::move(c));
  }
  const auto deadline = clock_type::now() + duration;
  for (auto& c : all) nextRequest(*c, deadline);
  io.run();
  for (auto& c : all) {
    total.micros.insert(total.micros.end(), c->result.micros.begin(), c->result.micros.end());
    total.bytes = std::max(total.bytes, c->result.bytes);
    total.failures += c->result.failures;
  }
  return total;
}

// Stop and start passes over all profiles, one after another on one connection, until stopped.
struct passRequester {
  std::atomic<bool> stopping{false};
  std::atomic<int> passes{0};
  std::thread thread;

  void start(int port, const std::string& token) {
    thread = std::thread([this, port, token] {
      asio::io_context io;
      tcp::socket sock(io);
      boost::system::error_code ec;
      sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
      if (ec) return;
      boost::beast::flat_buffer buffer;
      for (int i = 0; !stopping; ++i) {
        http::request<http::string_body> req{http::verb::post, "/allStopAndStart", 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        req.set(kTokenHeader, token);
        req.set(http::field::content_type, "application/x-www-form-urlencoded");
        req.body() = i % 2 ? "cmd=start" : "cmd=stop";
        req.prepare_payload();
        http::write(sock, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(sock, buffer, res, ec);
        if (ec) return;
        ++passes;
      }
    });
  }
  void stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
  }
};

struct figures {
  double p50 = 0, p90 = 0, p99 = 0, perSecond = 0;
};

figures summarize(runResult& r, std::chrono::milliseconds duration) {
  figures f;
  if (r.micros.empty()) return f;
  std::sort(r.micros.begin(), r.micros.end());
  auto at = [&](double q) { return r.micros[static_cast<size_t>(q * (r.micros.size() - 1))]; };
  f.p50 = at(0.50);
  f.p90 = at(0.90);
  f.p99 = at(0.99);
  f.perSecond = r.micros.size() / (duration.count() / 1000.0);
  return f;
}

// The token that the admin page carries, as its script sends it back.
std::string pageToken(int port) {
  asio::io_context io;
  tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  http::request<http::empty_body> req{http::verb::get, "/", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  http::write(sock, req);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(sock, buffer, res);
  const std::string meta = "<meta name=\"varnok-token\" content=\"";
  const std::string& page = res.body();
  size_t at = page.find(meta);
  if (at == std::string::npos) return "";
  at += meta.size();
  return page.substr(at, page.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  bool clientThreads = false;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--client-threads") == 0) {
      clientThreads = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  const std::chrono::milliseconds duration(
      static_cast<long>((!args.empty() ? std::atof(args[0]) : 5.0) * 1000));
  std::vector<int> clientCounts;
  for (size_t i = 1; i < args.size(); ++i) clientCounts.push_back(std::atoi(args[i]));
  if (clientCounts.empty()) clientCounts = {1, 8, 32};

  appConfig.store(defaultConfig());
  scriptMachine();
  programParts parts;
  activityLog& activity = parts.activity;
  profileStore& profiles = parts.profiles;
  passRunner& runner = parts.passes;
  fillStore(profiles);

  std::promise<std::pair<int, std::function<void()>>> listening;
  webSetup setup;
  setup.profiles = &profiles;
  setup.passes = &runner;
  setup.activity = &activity;
  setup.parts = &parts;
  setup.listening = [&](int port, std::function<void()> stop) {
    listening.set_value({port, std::move(stop)});
  };
  std::thread server([&] { runWebServer("127.0.0.1", 0, setup); });
  auto [port, stop] = listening.get_future().get();
  const std::string token = pageToken(port);

  // The large baseline answers as many bytes as "/getTargetList" does.
  runResult probe = runAsyncClients(port, "/getTargetList", token, 1, std::chrono::milliseconds(1));
  baselineServer small("0.8"), large(std::string(probe.bytes, 'x'));
  small.start();
  large.start();

  std::printf(
      "api_bench: %d profiles, %d processes, %d services; %.1f s per run; loopback, "
      "keep-alive; clients on %s\n\n",
      kProfiles, kProcesses, kServices, duration.count() / 1000.0,
      clientThreads ? "a thread each" : "one thread");
  std::printf("%-34s %7s %10s %10s %10s %12s %9s\n", "endpoint", "clients", "p50 us", "p90 us",
              "p99 us", "requests/s", "bytes");
  for (int clients : clientCounts) {
    struct row {
      const char* name;
      int port;
      std::string target, token;
      bool passes;
      int baseline;  // index of the row it is measured against, or -1
      figures f;
    };
    std::vector<row> rows = {
        {"baseline (constant, 3 B)", small.port(), "/getVersion", "", false, -1, {}},
        {"/getVersion", port, "/getVersion", token, false, 0, {}},
        {"/getVersion, passes running", port, "/getVersion", token, true, 0, {}},
        {"baseline (constant, same bytes)", large.port(), "/getVersion", "", false, -1, {}},
        {"/getTargetList", port, "/getTargetList", token, false, 3, {}},
        {"/getTargetList, passes running", port, "/getTargetList", token, true, 3, {}},
    };
    for (row& r : rows) {
      passRequester passes;
      if (r.passes) passes.start(port, token);
      runResult result = clientThreads
                             ? runClients(r.port, r.target, r.token, clients, duration)
                             : runAsyncClients(r.port, r.target, r.token, clients, duration);
      passes.stop();
      r.f = summarize(result, duration);
      std::printf("%-34s %7d %10.1f %10.1f %10.1f %12.0f %9zu%s", r.name, clients, r.f.p50, r.f.p90,
                  r.f.p99, r.f.perSecond, result.bytes, result.failures ? "  (failures!)" : "");
      if (r.passes) std::printf("  (%d passes)", passes.passes.load());
      std::printf("\n");
    }
    for (const row& r : rows) {
      if (r.baseline < 0) continue;
      const figures& base = rows[r.baseline].f;
      std::printf("  %-32s vs baseline: p50 x%.2f, p99 x%.2f, throughput x%.3f\n", r.name,
                  r.f.p50 / base.p50, r.f.p99 / base.p99, r.f.perSecond / base.perSecond);
    }
    std::printf("\n");
  }

  small.stop();
  large.stop();
  stop();
  server.join();
  return 0;
}
