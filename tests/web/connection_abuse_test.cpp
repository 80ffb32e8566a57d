// What any local program can do to the server's connections: reset them, run it out of
// sockets, pipeline requests it never reads, send bodies without the right to. The server
// must keep listening and keep answering the admin API beside all of it.
#include <gtest/gtest.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/web/web_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace varnok {
namespace {

using namespace webtest;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

long long msSince(clock_type::time_point began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - began).count();
}

class ConnectionAbuseTest : public WebTest {
 protected:
  tcp::endpoint server() const {
    return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)};
  }

  // "/getVersion" as the page asks it, and how long the answer took.
  long long versionAnswerMs() {
    const auto began = clock_type::now();
    httpReply r = api("/getVersion");
    EXPECT_EQ(r.result_int(), 200u) << r.body();
    EXPECT_EQ(r.body(), "0.8");
    return msSince(began);
  }
};

// A connection that its client resets before the server has taken it in, again and again
// with no other connection open (the server's ordinary idle state).
TEST_F(ConnectionAbuseTest, ResetsRightAfterConnectLeaveTheServerListening) {
  startServer();
  asio::io_context io;
  for (int i = 0; i < 1000; ++i) {
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(server(), ec);
    ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
    s.set_option(asio::socket_base::linger(true, 0), ec);
    s.close(ec);  // a reset, not a close
  }
  EXPECT_LT(versionAnswerMs(), 5000);
}

#ifndef _WIN32
// A failed accept (here: the process is out of file descriptors) while nothing else is open:
// the listener keeps its socket and takes the connection once it can.
TEST_F(ConnectionAbuseTest, AnAcceptThatFailsIsTriedAgainWhileNothingElseIsOpen) {
  startServer();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  asio::io_context io;
  tcp::socket client(io);
  client.open(tcp::v4());
  // Everything the test needs while no descriptor is left is had before: the sanitizer's
  // checks of a virtual call need a descriptor of their own.
  const tcp::endpoint target = server();
  // Take every descriptor left under a lowered limit, so that the server's accept fails.
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (;;) {
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0) break;
    held.push_back(fd);
  }
  boost::system::error_code ec;
  client.connect(target, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several failed accepts
  for (int fd : held) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &old);

  // The connection that waited in the backlog is served, and so are new ones.
  const std::string req =
      rawRequest("GET", "/getVersion", {{"Host", host()}, {kTokenHeader, token()}});
  asio::write(client, asio::buffer(req), ec);
  ASSERT_FALSE(ec) << ec.message();
  boost::beast::flat_buffer buf;
  httpReply reply;
  http::read(client, buf, reply, ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(reply.body(), "0.8");
  EXPECT_LT(versionAnswerMs(), 5000);
}

// The server's listening socket stops listening (here it is shut down from outside): it is
// opened again on the same port at once, and the API answers there.
TEST_F(ConnectionAbuseTest, AListeningSocketThatStopsListeningIsOpenedAgainOnItsPort) {
  startServer();
  // The server runs in this process: find its listening socket by the address it is bound to.
  int listening = -1;
  for (int fd = 0; fd < 4096 && listening < 0; ++fd) {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    int accepting = 0;
    socklen_t flagSize = sizeof accepting;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port_ &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &flagSize) == 0 && accepting)
      listening = fd;
  }
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::shutdown(listening, SHUT_RDWR), 0);
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answered = api("/getVersion").body() == "0.8";
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(serverResult_, std::nullopt);
}
#endif

// Sends raw on a new connection without reading; the socket stays open until dropped.
tcp::socket sendOnly(asio::io_context& io, const tcp::endpoint& to, const std::string& raw) {
  tcp::socket s(io);
  s.connect(to);
  asio::write(s, asio::buffer(raw));
  return s;
}

// Reads one reply from s, giving up after bound; status 0 when none came.
httpReply readReply(tcp::socket& s, std::chrono::milliseconds bound) {
  boost::beast::flat_buffer buf;
  httpReply reply;
  reply.result(0);
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  asio::steady_timer deadline(static_cast<asio::io_context&>(s.get_executor().context()), bound);
  boost::system::error_code readEc = asio::error::timed_out;
  http::async_read(s, buf, parser, [&](boost::system::error_code e, size_t) {
    readEc = e;
    deadline.cancel();
  });
  deadline.async_wait([&](boost::system::error_code e) {
    if (!e) s.cancel();
  });
  auto& io = static_cast<asio::io_context&>(s.get_executor().context());
  io.restart();
  io.run();
  if (!readEc) reply = parser.release();
  return reply;
}

// True when the server has closed s (what is still in it is read and dropped), within bound.
bool closedByServer(tcp::socket& s, std::chrono::milliseconds bound) {
  const auto until = clock_type::now() + bound;
  s.non_blocking(true);
  char buf[65536];
  while (clock_type::now() < until) {
    boost::system::error_code ec;
    s.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (ec) return true;  // end of stream or reset
  }
  return false;
}

#ifndef _WIN32
// True when the server has reset s, within bound; nothing is read from it, so a client that
// never reads stays one.
bool resetByServer(tcp::socket& s, std::chrono::milliseconds bound) {
  const auto until = clock_type::now() + bound;
  while (clock_type::now() < until) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(s.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        info.tcpi_state == TCP_CLOSE)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The process's resident size in KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
#endif

// A request that carries a body is admitted on its header alone: a refused one, or one whose
// route reads no body, is answered at once and its connection closed, however much body is
// announced and whether or not it ever comes.
TEST_F(ConnectionAbuseTest, ABodyIsNotReadBeforeTheRequestIsAdmitted) {
  writeBytes(dir_ / "www" / "jquery.js", "jQuery");
  startServer();
  struct Case {
    const char* name;
    std::string head;  // request line and fields, without the blank line
    unsigned status;
    std::string body;  // what the reply's body starts with
  };
  const std::string h = "Host: " + host() + "\r\n";
  const std::vector<Case> cases = {
      {"the API without the token", "POST /newTarget HTTP/1.1\r\n" + h, 403,
       "Forbidden: missing or wrong X-Varnok-Token"},
      {"the API with a wrong token", "POST /saveConfig HTTP/1.1\r\n" + h + "X-Varnok-Token: 00\r\n",
       403, "Forbidden: missing or wrong X-Varnok-Token"},
      {"the component's endpoint without its secret", "POST /newProcess HTTP/1.1\r\n" + h, 403,
       "Forbidden: missing or wrong X-Varnok-Component"},
      {"a foreign Origin", "POST /getVersion HTTP/1.1\r\n" + h + "Origin: http://evil.example\r\n",
       403, "Forbidden: cross-origin request"},
      {"a peer refused by the guard", "POST /importTargets HTTP/1.1\r\nHost: evil:1\r\n", 403,
       "Forbidden: unknown host"},
      {"the page, which reads no body", "POST / HTTP/1.1\r\n" + h, 200, "<!DOCTYPE html>"},
      {"a support file, which reads no body", "POST /jquery.js HTTP/1.1\r\n" + h, 200, "jQuery"},
  };
  asio::io_context io;
  for (const char* framing : {"Content-Length: 8388608\r\n", "Transfer-Encoding: chunked\r\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + framing);
      tcp::socket s = sendOnly(io, server(), c.head + framing + "\r\n");
      const auto began = clock_type::now();
      httpReply r = readReply(s, std::chrono::seconds(10));
      EXPECT_LT(msSince(began), 5000);
      EXPECT_EQ(r.result_int(), c.status);
      EXPECT_EQ(r.body().substr(0, c.body.size()), c.body);
      EXPECT_FALSE(r.keep_alive());
      EXPECT_TRUE(closedByServer(s, std::chrono::seconds(5)));
    }
  }

  // With the token the same body is read and used.
  httpReply ok =
      api("/newTarget", "POST", "target=" + std::string("%7B%22SiteName%22%3A%22posted%22%7D"),
          {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(ok.result_int(), 200u);
  const OptList<oneTarget> storedNow = stored();
  ASSERT_TRUE(storedNow.has_value());
  EXPECT_EQ(storedNow->size(), 1u);
}

#ifndef _WIN32
// Under the sanitizers every copy of the 300 connections' replies costs many times what it
// costs natively (an answer beside them once took 7.9 s under ThreadSanitizer on two busy
// cores), so there the connections are given a time-out long enough to answer within.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kNonReaderTimeout{20000};
#else
constexpr std::chrono::milliseconds kNonReaderTimeout{8000};
#endif

// Many connections that pipeline large replies and never read them: each holds one reply at
// most, all of them share the file's bytes, the API answers beside them, and they are cut at
// the time-out.
TEST_F(ConnectionAbuseTest, ClientsThatNeverReadHoldLittleAndHoldUpNobody) {
  const std::string big(256 * 1024, 'j');
  writeBytes(dir_ / "www" / "jquery.js", big);
  webSetup setup;
  setup.readTimeout = kNonReaderTimeout;
  startServer(setup);
  std::string pipelined;
  for (int i = 0; i < 20; ++i)
    pipelined += "GET /jquery.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  (void)versionAnswerMs();  // the token, and the first answer, before the load
  const long before = residentKiB();
  asio::io_context io;
  std::vector<tcp::socket> readers;
  const auto loadStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    tcp::socket s(io);
    s.connect(server());
    // A small receive window, so the replies stay on the server's side.
    s.set_option(asio::socket_base::receive_buffer_size(4096));
    asio::write(s, asio::buffer(pipelined));
    readers.push_back(std::move(s));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long long slowest = 0;
  for (int i = 0; i < 5; ++i) slowest = std::max(slowest, versionAnswerMs());
  const long during = residentKiB();
  // Every answer came before the first of the 300 could reach its time-out, so none of them
  // waited for one. How long an answer takes beside them depends on the machine (well under a
  // second on eight free cores, 4.5 s once on two busy ones under AddressSanitizer), so the bound
  // is the time-out itself rather than a guess at the machine's speed.
  const auto window = std::chrono::steady_clock::now() - loadStart;
  EXPECT_LT(window, setup.readTimeout) << "slowest answer " << slowest << " ms";
  std::printf("API beside 300 non-reading clients: slowest %lld ms; resident %ld -> %ld KiB\n",
              slowest, before, during);
  // One copy of the file for all of them; a copy per reply would be 75 MiB.
  EXPECT_LT(during - before, 32 * 1024) << "before " << before << " KiB, during " << during;
  RecordProperty("api_slowest_ms", static_cast<int>(slowest));
  RecordProperty("resident_growth_kib", static_cast<int>(during - before));

  // Cut at the time-out.
  int cut = 0;
  for (tcp::socket& s : readers)
    cut += resetByServer(s, kNonReaderTimeout + std::chrono::seconds(4));
  EXPECT_EQ(cut, 300);
  EXPECT_LT(versionAnswerMs(), 1500);
}
#endif

// The page's session rule reads the system's TCP table, which can take seconds on a busy
// machine: the API answers beside it, and a burst of page requests shares the reads.
TEST_F(ConnectionAbuseTest, ASlowSessionLookupHoldsUpOnlyThePage) {
  startServer();
  (void)token();
  {
    recursiveLock l(port::fakeOs().mu);
    port::fakeOs().tcpReadTime = std::chrono::milliseconds(1500);
    port::fakeOs().tcpReads = 0;
  }
  const auto began = clock_type::now();
  std::vector<std::future<httpReply>> pages;
  for (int i = 0; i < 20; ++i)
    pages.push_back(std::async(std::launch::async, [this] {
      return sendRaw(port_, rawRequest("GET", "/", {{"Host", host()}}));
    }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long long slowest = 0;
  for (int i = 0; i < 5; ++i) slowest = std::max(slowest, versionAnswerMs());
  EXPECT_LT(slowest, 1000) << "the API waited for the page's lookups";
  for (auto& p : pages) {
    httpReply r = p.get();
    EXPECT_EQ(r.result_int(), 200u);
    EXPECT_EQ(tokenIn(r.body()), token());
  }
  // Every page came within two reads of the table, not twenty.
  EXPECT_LT(msSince(began), 3 * 1500 + 1000);
  recursiveLock l(port::fakeOs().mu);
  EXPECT_LE(port::fakeOs().tcpReads, 3);
  port::fakeOs().tcpReadTime = std::chrono::milliseconds(0);
}

// Chunk lines that end in a bare line feed never end for the parser: refused at once.
TEST_F(ConnectionAbuseTest, ChunkLinesWithoutCarriageReturnsAreRefusedAtOnce) {
  startServer();
  const std::string head = "POST /getVersion HTTP/1.1\r\nHost: " + host() + "\r\n" + kTokenHeader +
                           ": " + token() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const std::string body : {"5\nhello\n0\n\n", "5\r\nhello\r\n0\n\n", "5;x=1\nhello"}) {
    SCOPED_TRACE(body);
    asio::io_context io;
    tcp::socket s = sendOnly(io, server(), head + body);
    const auto began = clock_type::now();
    httpReply r = readReply(s, std::chrono::seconds(10));
    EXPECT_EQ(r.result_int(), 400u);
    EXPECT_LT(msSince(began), 5000);
  }
  // Well-framed chunks are still read.
  asio::io_context io;
  tcp::socket s = sendOnly(io, server(), head + "5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(readReply(s, std::chrono::seconds(10)).body(), "0.8");
}

// Every reply says that no other site may frame it or read it as another type.
TEST_F(ConnectionAbuseTest, EveryReplyCarriesTheFramingAndTypeFields) {
  writeBytes(dir_ / "www" / "jquery.js", "jQuery");
  startServer();
  struct Case {
    const char* name;
    std::string raw;
  };
  const std::string h = "Host: " + host();
  const std::vector<Case> cases = {
      {"page", rawRequest("GET", "/", {{"Host", host()}})},
      {"support file", rawRequest("GET", "/jquery.js", {{"Host", host()}})},
      {"missing file", rawRequest("GET", "/spectre.min.css", {{"Host", host()}})},
      {"API", rawRequest("GET", "/getVersion", {{"Host", host()}, {kTokenHeader, token()}})},
      {"refused", rawRequest("GET", "/getVersion", {{"Host", host()}})},
      {"unreadable", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nbad field\r\n\r\n"},
  };
  for (const Case& c : cases) {
    httpReply r = sendRaw(port_, c.raw);
    ASSERT_NE(r.result_int(), 0u) << c.name << ": " << r.body();
    EXPECT_EQ(r["X-Content-Type-Options"], "nosniff") << c.name;
    EXPECT_EQ(r["X-Frame-Options"], "DENY") << c.name;
    EXPECT_EQ(r["Content-Security-Policy"], "frame-ancestors 'none'") << c.name;
  }
}

// Browsers try [::1] first for "localhost": the server holds that port too and sends them
// on to the page at 127.0.0.1, so no other program can answer there in its name.
TEST_F(ConnectionAbuseTest, Ipv6LoopbackIsHeldAndSendsBrowsersToTheIpv4Page) {
  startServer();
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::address_v6::loopback(), static_cast<unsigned short>(port_)}, ec);
  if (ec == asio::error::address_family_not_supported || ec == asio::error::network_unreachable ||
      ec == boost::system::errc::address_not_available)
    GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
  ASSERT_FALSE(ec) << ec.message();
  const std::string where = "localhost:" + std::to_string(port_);
  asio::write(s, asio::buffer(rawRequest("GET", "/getVersion", {{"Host", where}})));
  httpReply r = readReply(s, std::chrono::seconds(10));
  EXPECT_EQ(r.result_int(), 307u);
  EXPECT_EQ(r[http::field::location], "http://127.0.0.1:" + std::to_string(port_) + "/");

  // A second socket cannot take [::1] at that port while the server runs.
  tcp::acceptor other(io);
  other.open(tcp::v6());
  other.set_option(asio::ip::v6_only(true));
  other.bind({asio::ip::address_v6::loopback(), static_cast<unsigned short>(port_)}, ec);
  EXPECT_TRUE(ec) << "another socket bound [::1]:" << port_;

  // The page opened as localhost, over IPv4, answers as at 127.0.0.1.
  httpReply page = sendRaw(port_, rawRequest("GET", "/", {{"Host", where}}));
  EXPECT_EQ(tokenIn(page.body()), token());
  EXPECT_EQ(
      sendRaw(port_, rawRequest("GET", "/getVersion", {{"Host", where}, {kTokenHeader, token()}}))
          .body(),
      "0.8");
}
}  // namespace
}  // namespace varnok
