// What any local program can do to the server's connections: reset them, run it out of
// sockets, pipeline requests it never reads, send bodies without the right to. The server
// must keep listening and keep answering the admin API beside all of it.
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "tests/web/web_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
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
  client.connect(server(), ec);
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
#endif

}  // namespace
}  // namespace varnok
