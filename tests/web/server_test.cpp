/*
 * Runs end-to-end tests of the web server through the WebTest fixture. Each test starts a server
 * on a loopback port and sends requests with api(), component() or raw bytes through sendRaw(). It
 * then checks the replies together with side effects on the stored profiles, the config, the
 * browser list and the fake OS's launches. The tests cover exact API routing with the embedded
 * page as fallback, fixed support files, the loopback, Host, Origin, Sec-Fetch-Site and token
 * checks, HTTP framing and size limits, keep-alive, read timeouts, the connection cap and ports
 * held before listening. DevWebTest repeats the routing with dev mode, which serves the www tree.
 */
#include "web/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "services/process_state.h"
#include "store/json_codec.h"
#include "tests/web/web_fixture.h"
#include "web/connection.h"
#include "web/listener.h"
#include "web/page.h"
#include "web/request_limits.h"

namespace varnok {
namespace {

using namespace webtest;

// Reads the page source named at build time, so replies can be compared with what was embedded. If
// the file is missing, the returned text cannot equal any reply, and the failure message shows the
// path that was tried.
std::string pageSource() {
  std::string path = VARNOK_PAGE_SOURCE;
#ifdef _WIN32
  path = "Z:" + path;  // Wine's drive for the build machine's file system
#endif
  auto bytes = readBytes(path);
  return bytes ? *bytes : "(page source not found: " + path + ")";
}

// Copies the field into a string, so an absent Content-Type compares as an empty string.
std::string contentType(const httpReply& r) {
  return std::string(r[http::field::content_type]);
}

// Only the exact path /getVersion reaches the handler, with any method. The query is ignored and
// percent-escapes are decoded before matching, so "/%67etVersion" counts. A trailing slash, a
// different case or a doubled slash falls back to the page with this run's token written in.
TEST_F(WebTest, PathsMatchExactlyAndEverythingElseGetsThePage) {
  startServer();
  const std::string page = withToken(pageSource(), token());
  enum Expect { Page, Version };
  struct Case {
    std::string method, target;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"GET", "/", Page},
      {"GET", "/index.html", Page},
      {"GET", "/favicon.ico", Page},
      {"GET", "/getVersion/", Page},
      {"GET", "/getversion", Page},
      {"GET", "/GETVERSION", Page},
      {"GET", "//getVersion", Page},
      {"GET", "/index.html?x=1", Page},
      {"GET", "/getVersion", Version},
      {"GET", "/getVersion?_=1700000000000", Version},
      {"POST", "/getVersion", Version},
      {"PUT", "/getVersion", Version},
      {"DELETE", "/getVersion", Version},
      {"OPTIONS", "/getVersion", Version},
      {"GET", "/%67etVersion", Version},
  };
  for (const Case& c : cases) {
    httpReply r = api(c.target, c.method);
    EXPECT_EQ(r.result_int(), 200) << c.method << " " << c.target;
    if (c.expect == Page) {
      EXPECT_EQ(r.body(), page) << c.target;
      EXPECT_EQ(contentType(r), "text/html; charset=utf-8") << c.target;
    } else {
      EXPECT_EQ(r.body(), "0.8") << c.method << " " << c.target;
      EXPECT_EQ(contentType(r), "text/plain; charset=utf-8") << c.method << " " << c.target;
    }
  }
  // The decoded page equals the source, placeholder included, because the token is written into
  // each reply rather than into the stored page.
  EXPECT_EQ(decodeIndexPage(), pageSource());
}

TEST_F(WebTest, EveryHandlerReplyIsPlainText) {
  startServer();
  script({});
  for (std::string target :
       {"/getProcess", "/getOldProcess", "/newTarget", "/delTarget", "/getTargetList",
        "/allStopAndStart", "/selectStop", "/selectStart", "/saveConfig", "/getConfig",
        "/getVersion", "/newProcess", "/delProcess"}) {
    // The two component endpoints want the component's secret rather than the page token, so
    // component() sends them.
    const bool fromComponent = target == "/newProcess" || target == "/delProcess";
    httpReply r = fromComponent ? component(target) : api(target);
    EXPECT_EQ(r.result_int(), 200) << target;
    EXPECT_EQ(contentType(r), "text/plain; charset=utf-8") << target;
  }
}

// A support file that is not on disk is a 404 rather than the page. Once written, its bytes come
// back unchanged, NUL and 0xFF included, with a type chosen from its extension.
TEST_F(WebTest, SupportFilesComeFromTheWwwDirectory) {
  startServer();
  struct Case {
    std::string target, file, type;
  };
  const std::vector<Case> cases = {
      {"/jquery.js", "jquery.js", "application/javascript"},
      {"/spectre.min.css", "spectre.min.css", "text/css; charset=utf-8"},
      {"/spectre-exp.min.css", "spectre-exp.min.css", "text/css; charset=utf-8"},
      {"/spectre-icons.min.css", "spectre-icons.min.css", "text/css; charset=utf-8"},
      {"/help.html", "help.html", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    httpReply missing = api(c.target);
    EXPECT_EQ(missing.result_int(), 404) << c.target;
  }
  for (const Case& c : cases) {
    const std::string bytes = "/* " + c.file + " */\n" + std::string("\0\xff", 2);
    writeBytes(dir_ / "www" / c.file, bytes);
    httpReply r = api(c.target);
    EXPECT_EQ(r.result_int(), 200) << c.target;
    EXPECT_EQ(r.body(), bytes) << c.target;
    EXPECT_EQ(contentType(r), c.type) << c.target;
  }
  // Only the fixed files: another file of the directory is not served as itself.
  writeBytes(dir_ / "www" / "other.js", "other");
  EXPECT_EQ(api("/other.js").body(), withToken(pageSource(), token()));
}

// The reply keeps the Content-Length the GET body would have, 3 bytes for "0.8", yet carries no
// body.
TEST_F(WebTest, AHeadRequestGetsTheHeaderWithoutTheBody) {
  startServer();
  httpReply r =
      sendRaw(port_, rawRequest("HEAD", "/getVersion", {{"Host", host()}, {kTokenHeader, token()}}),
              "127.0.0.1", true);
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r[http::field::content_length], "3");
  EXPECT_EQ(r.body(), "");
}

// Two requests written at once must be answered in order on the same socket, each reply keeping
// the connection alive. A third request written afterwards must still be answered.
TEST_F(WebTest, OneConnectionCarriesSeveralRequests) {
  startServer();
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  std::string one =
      "GET /getVersion HTTP/1.1\r\nHost: " + host() + "\r\nX-Varnok-Token: " + token() + "\r\n\r\n";
  asio::write(sock, asio::buffer(one + one));  // pipelined
  // One buffer is used across the reads, since bytes of the second reply may arrive together with
  // the first.
  boost::beast::flat_buffer buffer;
  for (int i = 0; i < 2; ++i) {
    httpReply r;
    http::read(sock, buffer, r);
    EXPECT_EQ(r.body(), "0.8");
    EXPECT_TRUE(r.keep_alive());
  }
  asio::write(sock, asio::buffer(one));
  httpReply third;
  http::read(sock, buffer, third);
  EXPECT_EQ(third.body(), "0.8");
}

// No token is sent, yet each reply is 400 rather than 403: a target that is not a plain path is
// refused before the token is looked at. This covers escapes that do not decode, an absolute URL
// and the asterisk form.
TEST_F(WebTest, TargetsThatAreNotAPathAreBadRequests) {
  startServer();
  for (const std::string& target :
       std::vector<std::string>{"/%zz", "/get%Version", "http://" + host() + "/getVersion", "*"}) {
    httpReply r = sendRaw(port_, rawRequest("GET", target, {{"Host", host()}}));
    EXPECT_EQ(r.result_int(), 400) << target;
  }
}

// With Expect: 100-continue the server sends an interim 100 reply before reading the body. The
// client writes the body only after that reply, and the form field then deletes profile A, so B
// alone remains.
TEST_F(WebTest, APostThatExpectsContinueIsAskedForItsBody) {
  startServer();
  { setProfiles(std::vector<oneTarget>{site("A"), site("B")}); }
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  const std::string body = "siteName=A";
  asio::write(sock, asio::buffer("POST /delTarget HTTP/1.1\r\nHost: " + host() +
                                 "\r\nX-Varnok-Token: " + token() +
                                 "\r\nContent-Type: application/x-www-form-urlencoded"
                                 "\r\nExpect: 100-continue\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n"));
  boost::beast::flat_buffer buffer;
  httpReply interim;
  http::read(sock, buffer, interim);
  EXPECT_EQ(interim.result_int(), 100);
  asio::write(sock, asio::buffer(body));
  httpReply final;
  http::read(sock, buffer, final);
  EXPECT_EQ(final.result_int(), 200);
  const OptList<oneTarget> storedNow = stored();
  ASSERT_EQ(storedNow->size(), 1u);
  EXPECT_EQ((*storedNow)[0].SiteName, "B");
}

// The header limit counts the request line and all headers inclusively: exactly kHeaderLimit bytes
// is served, and one more byte gets 431.
TEST_F(WebTest, RequestLineAndHeadersMayTakeUpToOneMegabyte) {
  startServer();
  const Headers h = {{"Host", host()}, {kTokenHeader, token()}};
  // A profile in the query string, as the capture sends it, with a program name that makes
  // the request line and headers (blank line included) exactly `size` bytes long.
  const std::string prefix =
      "/newTarget?target=%7B%22SiteName%22%3A%22big%22%2C%22Process%22%3A%5B%7B%22Name%22%3A%22";
  const std::string suffix = "%22%7D%5D%7D";
  // bare is the size of the request when the program name is empty. Padding the name with size -
  // bare x's therefore makes the whole request exactly size bytes; for instance, a bare size of
  // 400 would need kHeaderLimit - 400 x's.
  const size_t bare = rawRequest("GET", prefix + suffix, h).size();
  auto requestOfSize = [&](size_t size) {
    return rawRequest("GET", prefix + std::string(size - bare, 'x') + suffix, h);
  };
  ASSERT_EQ(requestOfSize(kHeaderLimit).size(), kHeaderLimit);
  EXPECT_EQ(sendRaw(port_, requestOfSize(kHeaderLimit)).result_int(), 200);
  EXPECT_EQ(sendRaw(port_, requestOfSize(kHeaderLimit + 1)).result_int(), 431);
  // Only the request at the limit was handled, so a single profile is stored. Its name keeps every
  // padding character, so nothing was cut.
  const OptList<oneTarget> storedNow = stored();
  ASSERT_TRUE(storedNow.has_value());
  ASSERT_EQ(storedNow->size(), 1u);
  EXPECT_EQ((*storedNow)[0].Process->at(0).Name, std::string(kHeaderLimit - bare, 'x'));
}

TEST_F(WebTest, APeerOtherThanLoopbackIsRefusedAndChangesNothing) {
  startServer();
  const std::string tok = token();
  { setProfiles(std::vector<oneTarget>{site("A")}); }
  const std::string shortBody = "Bad Request";
  const std::string longBody = "Bad RequestBad remote address\n";
  struct Case {
    std::string target, body;
  };
  const std::vector<Case> cases = {
      {"/", shortBody},
      {"/index.html", shortBody},
      {"/favicon.ico", shortBody},
      {"/jquery.js", shortBody},
      {"/spectre.min.css", shortBody},
      {"/spectre-exp.min.css", shortBody},
      {"/spectre-icons.min.css", shortBody},
      {"/newProcess?p=5&wh=5", longBody},
      {"/delProcess?p=6", longBody},
      {"/getProcess?req=start", shortBody},
      {"/getOldProcess", shortBody},
      {"/newTarget?target=%7B%22SiteName%22%3A%22B%22%7D", shortBody},
      {"/delTarget?siteName=A", shortBody},
      {"/getTargetList", shortBody},
      {"/allStopAndStart?cmd=start", shortBody},
      {"/selectStop?siteNames=%5B%22A%22%5D", shortBody},
      {"/selectStart?siteNames=%5B%22A%22%5D", shortBody},
      {"/saveConfig?cfgjson=%7B%22DetectWeb%22%3Atrue%7D", longBody},
      {"/getConfig", longBody},
      {"/shutdown", longBody},
      {"/getVersion", longBody},
      {"/help.html", shortBody},
      {"/exportTargets", shortBody},
      {"/importTargets?step=review", shortBody},
  };
  {
    // A browser entry exists beforehand, so the refused /delProcess?p=6 would have had something
    // to remove. The entry is still there at the end.
    browsers.withEntries([&](std::vector<browserProcess>& e) { e.push_back({60, 6, {}}); });
  }
  for (const Case& c : cases) {
    // With everything the page or the component would send, token and secret included.
    httpReply r = sendRaw(
        port_,
        rawRequest("GET", c.target,
                   {{"Host", host()}, {kTokenHeader, tok}, {kComponentHeader, kComponentSecret}}),
        "127.0.0.2");
    EXPECT_EQ(r.result_int(), 403) << c.target;
    EXPECT_EQ(r.body(), c.body) << c.target;
    EXPECT_EQ(contentType(r), "text/plain; charset=utf-8") << c.target;
  }
  // A registration from loopback goes through; the refused ones never started.
  EXPECT_EQ(component("/newProcess?p=7&wh=70").result_int(), 200);
  // Registration is finished asynchronously, so the list is polled for up to 5 s (500 × 10 ms).
  // The extra 100 ms gives a refused registration time to appear, had it wrongly gone through.
  for (int i = 0; i < 500; ++i) {
    if (browsers.list().size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  { EXPECT_EQ(browsers.list(), (std::vector<browserProcess>{{60, 6, {}}, {70, 7, {}}})); }
  {
    const OptList<oneTarget> storedNow = stored();
    EXPECT_EQ(storedNow, (std::vector<oneTarget>{site("A")}));
  }
  // No store or config file was written, the config is still its default, no machine reads
  // happened and the fake OS launched nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "varnok.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json"));
  EXPECT_EQ(appConfig.snapshot(), varnokConfig{});
  EXPECT_EQ(machineReads(), 0u);
  {
    recursiveLock held(port::fakeOs().mu);
    EXPECT_TRUE(port::fakeOs().launches.empty());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past a scheduled exit
  // The refused /shutdown must not have scheduled an exit.
  mutexLock l(shutdownMu_);
  EXPECT_TRUE(shutdownAt_.empty());
}

TEST_F(WebTest, OtherSitesInTheBrowserAreRefused) {
  startServer();
  const std::string port = std::to_string(port_);
  const std::string own = host();
  const std::string tok = token();
  { setProfiles(std::vector<oneTarget>{site("A")}); }
  // Each refused header set is tried on a change of the store, which must not happen.
  const std::vector<Headers> refused = {
      {{"Host", "evil.example:" + port}, {kTokenHeader, tok}},
      {{"Host", "evil.example"}, {kTokenHeader, tok}},
      {{"Host", "127.0.0.1:" + std::to_string(port_ + 1)}, {kTokenHeader, tok}},
      {{"Host", "127.0.0.1"}, {kTokenHeader, tok}},
      {{kTokenHeader, tok}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", "http://evil.example"}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", "null"}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", "https://127.0.0.1:" + port}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", "http://127.0.0.1:" + port + ".evil"}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", ""}},
      {{"Host", own}, {kTokenHeader, tok}, {"Sec-Fetch-Site", "cross-site"}},
      {{"Host", own}, {kTokenHeader, tok}, {"Sec-Fetch-Site", "same-site"}},
      {{"Host", own}},
      {{"Host", own}, {kTokenHeader, tok.substr(0, tok.size() - 1)}},
      {{"Host", own}, {kTokenHeader, tok + "0"}},
      {{"Host", own}, {kTokenHeader, ""}},
      {{"Host", own}, {kTokenHeader, "A" + tok.substr(1)}},
      {{"Host", own}, {kTokenHeader, tok}, {kTokenHeader, tok}},
      {{"Host", own}, {"Cookie", "varnok_session=" + tok}},
      {{"Host", own}, {kComponentHeader, kComponentSecret}},
  };
  // Every refused set targets a delete, so a wrong acceptance would show up as a missing profile A
  // below.
  for (const Headers& h : refused) {
    httpReply r = sendRaw(port_, rawRequest("GET", "/delTarget?siteName=A", h));
    EXPECT_EQ(r.result_int(), 403) << rawRequest("GET", "/delTarget", h);
    EXPECT_EQ(contentType(r), "text/plain; charset=utf-8");
  }
  {
    const OptList<oneTarget> storedNow = stored();
    EXPECT_EQ(storedNow, (std::vector<oneTarget>{site("A")}));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "varnok.json"));

  // What the admin page itself sends passes.
  const std::vector<Headers> accepted = {
      {{"Host", own}, {kTokenHeader, tok}},
      {{"Host", "localhost:" + port}, {kTokenHeader, tok}},
      {{"Host", "LocalHost:" + port}, {kTokenHeader, tok}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", "http://" + own}},
      {{"Host", own}, {kTokenHeader, tok}, {"Origin", "http://localhost:" + port}},
      {{"Host", own}, {kTokenHeader, tok}, {"Sec-Fetch-Site", "same-origin"}},
      {{"Host", own}, {kTokenHeader, tok}, {"Sec-Fetch-Site", "none"}},
      {{"Host", own}, {"Cookie", "theme=dark"}, {"x-varnok-token", tok}},
  };
  for (const Headers& h : accepted) {
    httpReply r = sendRaw(port_, rawRequest("GET", "/getVersion", h));
    EXPECT_EQ(r.result_int(), 200) << rawRequest("GET", "/getVersion", h);
    EXPECT_EQ(r.body(), "0.8");
  }

  // The page needs no token, and the component's endpoints want its secret instead; both
  // want the same host and site.
  EXPECT_EQ(sendRaw(port_, rawRequest("GET", "/", {{"Host", own}})).result_int(), 200);
  // The page needs no token, but it is still refused for a foreign Host or a cross-site fetch.
  EXPECT_EQ(sendRaw(port_, rawRequest("GET", "/", {{"Host", "evil.example:" + port}})).result_int(),
            403);
  EXPECT_EQ(
      sendRaw(port_, rawRequest("GET", "/", {{"Host", own}, {"Sec-Fetch-Site", "cross-site"}}))
          .result_int(),
      403);
  EXPECT_EQ(component("/newProcess?p=1&wh=2").result_int(), 200);
  EXPECT_EQ(component("/delProcess?p=1").result_int(), 200);
  // The component endpoints keep the Host and Origin checks as well as wanting the secret.
  EXPECT_EQ(sendRaw(port_, rawRequest("GET", "/newProcess?p=3&wh=4",
                                      {{"Host", own}, {"Origin", "http://evil.example"}}))
                .result_int(),
            403);
  EXPECT_EQ(sendRaw(port_, rawRequest("GET", "/newProcess?p=3&wh=4", {{"Host", "evil:" + port}}))
                .result_int(),
            403);
}

// The token written into the page is 64 lowercase hex characters and replaces kTokenPlaceholder.
// The page is sent with no-store and sets no cookie, and /index.html carries the same token. A
// restart makes a new token, and the old one then gets 403.
TEST_F(WebTest, ThePageCarriesATokenThatLastsOneRun) {
  startServer();
  httpReply page = sendRaw(port_, rawRequest("GET", "/", {{"Host", host()}}));
  const std::string tok = tokenIn(page.body());
  ASSERT_EQ(tok.size(), 64u) << page.body().substr(0, 600);
  EXPECT_EQ(tok.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(page.body().find(std::string(kTokenPlaceholder)), std::string::npos);
  EXPECT_EQ(page[http::field::cache_control], "no-store");
  EXPECT_EQ(page.count(http::field::set_cookie), 0u);
  EXPECT_EQ(tokenIn(sendRaw(port_, rawRequest("GET", "/index.html", {{"Host", host()}})).body()),
            tok);

  stopServer();
  startServer();
  EXPECT_NE(token(), tok);
  EXPECT_EQ(
      sendRaw(port_, rawRequest("GET", "/getVersion", {{"Host", host()}, {kTokenHeader, tok}}))
          .result_int(),
      403);
  EXPECT_EQ(api("/getVersion").body(), "0.8");
}

// A listen on a port that another acceptor owns returns an error without calling listening. An
// address that does not parse and a port above 65535 fail the same way. holdPort on the busy port
// gives an error and no acceptor, and webserv given that failed hold just returns. The owner still
// accepts connections afterwards.
TEST_F(WebTest, AFailedListenReturnsAndLeavesThePortToItsOwner) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor owner(io, {asio::ip::make_address("127.0.0.1"), 0});
  const int busy = owner.local_endpoint().port();
  webSetup setup;
  bool told = false;
  setup.listening = [&](int, std::function<void()>) { told = true; };
  Error e = runWebServer("127.0.0.1", busy, setup);
  EXPECT_NE(e, std::nullopt);
  EXPECT_FALSE(told);
  EXPECT_NE(runWebServer("127.0.0.256", 0, setup), std::nullopt);
  EXPECT_NE(runWebServer("127.0.0.1", 70000, setup), std::nullopt);
  heldPort notHeld = holdPort("127.0.0.1", busy);
  EXPECT_NE(notHeld.err, std::nullopt);
  EXPECT_EQ(notHeld.acceptor, nullptr);
  webserv(notHeld, capture_, bootHold_);  // returns, silently

  // The owner still gets the connections.
  asio::ip::tcp::socket client(io);
  client.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(busy)});
  asio::ip::tcp::socket accepted = owner.accept();
  EXPECT_TRUE(accepted.is_open());
}

// Two servers run at once, and only one has bootOpenWeb set. openWeb records each URL with its
// time. The on server must open its bootUrl exactly once, no sooner than 1000 ms after start, and
// the off server never. The 300 ms wait after the first open leaves time for a second open to show
// up.
TEST_F(WebTest, BootOpenWebOpensThePageOnceAboutASecondAfterStart) {
  struct Server {
    mutex mu;
    condition cv;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> opened
        VARNOK_GUARDED_BY(mu);
    std::function<void()> stop;
    std::thread thread;
  };
  Server on, off;
  const auto began = std::chrono::steady_clock::now();
  for (Server* s : {&on, &off}) {
    webSetup setup;
    setup.bootOpenWeb = s == &on;
    setup.bootUrl = "http://127.0.0.1:30111";
    setup.openWeb = [s](std::string_view url) {
      mutexLock l(s->mu);
      s->opened.push_back({std::string(url), std::chrono::steady_clock::now()});
      s->cv.notifyAll();
    };
    std::promise<std::function<void()>> ready;
    setup.listening = [&ready](int, std::function<void()> stop) { ready.set_value(stop); };
    s->thread = std::thread([setup] { runWebServer("127.0.0.1", 0, setup); });
    // Blocks until listening hands over the stop function, so both servers are running before the
    // wait starts.
    s->stop = ready.get_future().get();
  }
  {
    mutexLock l(on.mu);
    ASSERT_TRUE(on.cv.waitFor(on.mu, std::chrono::seconds(10),
                              [&on]() VARNOK_REQUIRES(on.mu) { return !on.opened.empty(); }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (Server* s : {&on, &off}) {
    s->stop();
    s->thread.join();
  }
  mutexLock onHeld(on.mu), offHeld(off.mu);
  ASSERT_EQ(on.opened.size(), 1u);
  EXPECT_EQ(on.opened[0].first, "http://127.0.0.1:30111");
  EXPECT_GE(on.opened[0].second - began, std::chrono::milliseconds(1000));
  EXPECT_TRUE(off.opened.empty());
}

TEST_F(WebTest, TheProgramsServerOpensTheLocalPortAddress) {
  // The program's setup takes devWeb, BootOpenWeb and localPort from the process state.
  port::resetFakeOs();
  {
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().existingFiles = {"C:\\Windows\\system32\\cmd.exe"};
  }
  varnokConfig c;
  c.BootOpenWeb = true;
  appConfig.store(c);
  // programServerSetup reads localPort when it builds the setup, so the global can be restored at
  // once. The URL still uses 30111, while the server itself listens on a port the system picks.
  const int savedPort = localPort;
  localPort = 30111;
  webSetup setup = programServerSetup();
  localPort = savedPort;
  std::promise<std::function<void()>> ready;
  setup.listening = [&ready](int, std::function<void()> stop) { ready.set_value(stop); };
  std::thread server([setup] { runWebServer("127.0.0.1", 0, setup); });
  std::function<void()> stop = ready.get_future().get();
  std::vector<port::FakeLaunch> launches;
  // The open arrives as a fake OS launch; it is polled for up to 3 s (300 × 10 ms).
  for (int i = 0; i < 300 && launches.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    recursiveLock l(port::fakeOs().mu);
    launches = port::fakeOs().launches;
  }
  stop();
  server.join();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_NE(launches[0].commandLine.find("start http://127.0.0.1:30111"), std::string::npos)
      << launches[0].commandLine;
}

// A held port is the server's alone from the moment it is bound: a second socket can bind it
// neither before it listens nor after. Until it listens, a connection is refused at once
// (the program may still end without serving, e.g. with the component missing); once it
// listens, what reaches it before the server runs is served when it does (the component
// reports as soon as it has the port).
TEST_F(WebTest, AHeldPortRefusesConnectionsUntilItListensAndIsNeverShared) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  heldPort held = holdPort("127.0.0.1", 0);
  ASSERT_EQ(held.err, std::nullopt);
  ASSERT_GT(held.port, 0);
  EXPECT_FALSE(held.listening);
  const int port = held.port;
  const auto at = static_cast<unsigned short>(port);
  struct Address {
    asio::ip::address ip;
    bool held;
  };
  // The IPv6 loopback is checked only when holdPort opened an acceptor for it.
  const Address addresses[] = {{asio::ip::make_address("127.0.0.1"), true},
                               {asio::ip::address_v6::loopback(), held.acceptor6 != nullptr}};
  asio::io_context io;
  // Neither a bare bind nor a full open of a second acceptor may take the held address.
  auto secondSocketsFail = [&](const char* when) {
    for (const Address& a : addresses) {
      if (!a.held) continue;  // no [::1] on this system
      tcp::acceptor bound(io), listening(io);
      EXPECT_NE(bindAcceptor(bound, {a.ip, at}), std::nullopt) << when << " " << a.ip;
      EXPECT_NE(openAcceptor(listening, {a.ip, at}), std::nullopt) << when << " " << a.ip;
    }
  };
  secondSocketsFail("before listening");
  // Before the server listens, a connect is refused at once rather than queued.
  for (const Address& a : addresses) {
    if (!a.held) continue;
    tcp::socket client(io);
    boost::system::error_code ec;
    const auto began = std::chrono::steady_clock::now();
    client.connect({a.ip, at}, ec);
    EXPECT_EQ(ec, asio::error::connection_refused) << a.ip << ": " << ec.message();
    // Refused, not left waiting for a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  }

  ASSERT_EQ(listenOn(held), std::nullopt);
  EXPECT_TRUE(held.listening);
  EXPECT_EQ(listenOn(held), std::nullopt);  // once is enough
  secondSocketsFail("listening");
  // A client connects and sends before the server runs.
  std::promise<httpReply> early;
  std::thread client([&] {
    early.set_value(sendRaw(
        port, rawRequest("GET", "/jquery.js", {{"Host", "127.0.0.1:" + std::to_string(port)}})));
  });
  // The 100 ms lets the early client connect and send before the server starts running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  webSetup setup;
  std::promise<std::pair<int, std::function<void()>>> ready;
  setup.listening = [&ready](int p, std::function<void()> stop) { ready.set_value({p, stop}); };
  // runWebServer takes the hold by move and serves on that very port, so served must equal the
  // held port.
  std::thread server([&setup, &held] { runWebServer(std::move(held), setup); });
  auto [served, stop] = ready.get_future().get();
  EXPECT_EQ(served, port);
  client.join();
  EXPECT_EQ(early.get_future().get().result_int(), 404);  // answered: no www/jquery.js here
  stop();
  server.join();
}

// A held port that never listened is made to listen by the server itself.
TEST_F(WebTest, TheServerListensOnAHeldPortThatDoesNotYet) {
  heldPort held = holdPort("127.0.0.1", 0);
  ASSERT_EQ(held.err, std::nullopt);
  const int port = held.port;
  webSetup setup;
  std::promise<std::pair<int, std::function<void()>>> ready;
  setup.listening = [&ready](int p, std::function<void()> stop) { ready.set_value({p, stop}); };
  // The hold has not listened yet; runWebServer makes it listen, and a request to the held port is
  // then answered.
  std::thread server([&setup, &held] { runWebServer(std::move(held), setup); });
  auto [served, stop] = ready.get_future().get();
  EXPECT_EQ(served, port);
  EXPECT_EQ(sendRaw(port, rawRequest("GET", "/jquery.js",
                                     {{"Host", "127.0.0.1:" + std::to_string(port)}}))
                .result_int(),
            404);
  stop();
  server.join();
}

// Requests that try to end the program, to slip a field past the checks or to frame a
// message so that two readers of the same bytes see different requests. Each is answered
// (or its connection dropped) and the server goes on serving; nothing changes.
TEST_F(WebTest, HostileRequestsAreRefusedAndChangeNothing) {
  startServer();
  { setProfiles(std::vector<oneTarget>{site("A")}); }
  const std::string own = "Host: " + host() + "\r\n";
  const std::string tok = std::string(kTokenHeader) + ": " + token() + "\r\n";
  const std::string head = "POST /getVersion HTTP/1.1\r\n" + own + tok;
  const std::string end = "Connection: close\r\n\r\n";
  // A request that would change the store, hidden where a reader must never find a request.
  const std::string smuggled =
      "GET /delTarget?siteName=A HTTP/1.1\r\n" + own + tok + "Connection: close\r\n\r\n";
  // name(n) and value(n) are each n characters long. A header field of 65533 characters is served,
  // while 65534 or more gets 431. A trailer field of any of these sizes is read and dropped, and
  // only a trailer beyond kReadBufferLimit gets 431.
  auto name = [](size_t n) { return "X" + std::string(n - 1, 'n'); };
  auto value = [](size_t n) { return std::string(n, 'v'); };
  auto chunked = [&](const std::string& trailer) {
    return head + "Transfer-Encoding: chunked\r\n" + end + "3\r\nabc\r\n0\r\n" + trailer + "\r\n";
  };
  struct Case {
    std::string what, raw;
    unsigned status;  // 0: the connection closes without a reply
  };
  std::vector<Case> cases;
  for (size_t n : {size_t{65533}, size_t{65534}, size_t{1000000}}) {
    const unsigned inHeader = n <= 65533 ? 200 : 431;
    const std::string size = std::to_string(n);
    cases.push_back(
        {"header value of " + size, head + "X-Long: " + value(n) + "\r\n" + end, inHeader});
    cases.push_back({"header name of " + size, head + name(n) + ": v\r\n" + end, inHeader});
    // A trailer is read and dropped, whatever its fields' size, up to the room for it.
    cases.push_back({"trailer value of " + size, chunked("X-Long: " + value(n) + "\r\n"), 200});
    cases.push_back({"trailer name of " + size, chunked(name(n) + ": v\r\n"), 200});
  }
  cases.push_back({"a trailer beyond the room for it",
                   chunked("X-Long: " + value(kReadBufferLimit) + "\r\n"), 431});
  // The checks read the header, never the trailer.
  cases.push_back({"the page token in the trailer only",
                   "POST /getVersion HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\n" + end +
                       "0\r\n" + tok + "\r\n",
                   403});
  cases.push_back({"a Host in the trailer only",
                   "POST /getVersion HTTP/1.1\r\n" + tok + "Transfer-Encoding: chunked\r\n" + end +
                       "0\r\n" + own + "\r\n",
                   403});
  // Framing: a body whose end is not the one a chunked reader finds, and the request after it.
  const std::string body = "0\r\n\r\n" + smuggled;
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Any Transfer-Encoding other than exactly "chunked" is refused, including lists, parameters,
  // lookalikes and the empty value.
  for (std::string te :
       {"gzip", "chunked, identity", "xchunked", "gzip, chunked", "identity", "chunked;q=1", ""})
    cases.push_back(
        {"Transfer-Encoding: " + te, head + "Transfer-Encoding: " + te + "\r\n" + end + body, 400});
  cases.push_back({"two Transfer-Encoding fields",
                   head + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n" + end + body,
                   400});
  cases.push_back({"Transfer-Encoding and Content-Length",
                   head + "Transfer-Encoding: chunked\r\n" + length + end + body, 400});
  cases.push_back({"Content-Length and Transfer-Encoding",
                   head + length + "Transfer-Encoding: chunked\r\n" + end + body, 400});
  cases.push_back(
      {"Transfer-Encoding in HTTP/1.0",
       "POST /getVersion HTTP/1.0\r\n" + own + tok + "Transfer-Encoding: chunked\r\n" + end + body,
       400});
  cases.push_back({"two different Content-Lengths",
                   head + "Content-Length: 3\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n" + end + body,
                   400});
  cases.push_back({"a Content-Length list that disagrees",
                   head + "Content-Length: 3, 4\r\n" + end + body, 400});
  // One field that a check reads, sent twice.
  for (const std::string& twice :
       std::vector<std::string>{own, "Cookie: theme=dark\r\n", "Origin: http://" + host() + "\r\n",
                                "Sec-Fetch-Site: same-origin\r\n"})
    cases.push_back({"twice: " + twice.substr(0, twice.find(':')),
                     "GET /delTarget?siteName=A HTTP/1.1\r\n" + own + tok +
                         (twice == own ? "" : twice) + twice + end,
                     400});

  // After every case a fresh /getVersion must still be answered, which shows the server kept
  // serving.
  for (const Case& c : cases) {
    httpReply r = sendRaw(port_, c.raw);
    EXPECT_EQ(r.result_int(), c.status) << c.what << ": " << r.body();
    if (c.status == 200) {
      EXPECT_EQ(r.body(), "0.8") << c.what;
    }
    EXPECT_EQ(api("/getVersion").body(), "0.8") << "after " << c.what;
  }
  // Profile A survives every smuggled or refused delete, and no store file was written.
  const OptList<oneTarget> storedNow = stored();
  EXPECT_EQ(storedNow, (std::vector<oneTarget>{site("A")}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "varnok.json"));
}

// Query strings as browsers send them: raw brackets and UTF-8, and escapes that do not
// decode, which leave only their own parameter out.
TEST_F(WebTest, QueriesAreReadAsBrowsersSendThem) {
  startServer();
  script({{}, {svc("svcA", false), svc("svcB", false)}});
  {
    setProfiles(std::vector<oneTarget>{profile("A", {}, {svc("svcA", true)}),
                                       profile("\xec\x9d\x80\xed\x96\x89"),
                                       profile("B", {}, {svc("svcB", true)}), profile("C")});
  }
  // Raw brackets and %22 escapes both decode; the extra _ parameter is ignored.
  httpReply r = api("/selectStart?siteNames=[%22A%22]&_=1");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(launchesMentioning("start svcA"), 1);
  EXPECT_EQ(api("/selectStart?siteNames=[\"B\"]").result_int(), 200);
  EXPECT_EQ(launchesMentioning("start svcB"), 1);
  // A value that does not decode counts as missing: no pass at all.
  EXPECT_EQ(api("/selectStart?siteNames=%zz[%22A%22]").result_int(), 200);
  EXPECT_EQ(launchesMentioning("start svcA"), 1);
  // Raw UTF-8 in the query; the bad pair before it is skipped, the good one counts.
  EXPECT_EQ(api("/delTarget?siteName=%zz&siteName=\xec\x9d\x80\xed\x96\x89").result_int(), 200);
  // The reply is 200, yet C is still stored afterwards, as the name list below shows.
  EXPECT_EQ(api("/delTarget?x=%&siteName=C#frag").result_int(), 200);
  {
    const OptList<oneTarget> storedNow = stored();
    ASSERT_TRUE(storedNow.has_value());
    std::vector<std::string> names;
    for (const oneTarget& t : *storedNow) names.push_back(t.SiteName);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  }
  // Malformed numbers count as 0.
  EXPECT_EQ(component("/newProcess?p=%zz&wh=[5]").result_int(), 200);
  EXPECT_EQ(component("/newProcess?p=12&wh=%e2%82").result_int(), 200);
  for (int i = 0; i < 500; ++i) {
    if (browsers.list().size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // p=%zz and wh=[5] both read as 0; p=12 reads as 12 while the cut-short escape in wh gives 0.
  // With wh stored first, as in {70, 7} for wh=70 and p=7, the entries are {0, 0} and {0, 12}.
  EXPECT_EQ(browsers.list(), (std::vector<browserProcess>{{0, 0, {}}, {0, 12, {}}}));
}

// A connection that the test holds open; read() tells whether the server has closed it.
struct heldConnection {
  heldConnection(boost::asio::io_context& context, int port) : io(context), sock(context) {
    namespace asio = boost::asio;
    sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  }
  // True when the server closes the connection within the wait; false when it stays open.
  bool closedWithin(std::chrono::milliseconds wait) {
    namespace asio = boost::asio;
    bool closed = false;
    char byte;
    // Races a one-byte read against the timer, and whichever finishes first cancels the other. End
    // of file and a reset both count as closed. A cancelled read, or data that arrives, counts as
    // open.
    asio::steady_timer timer(io, wait);
    sock.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code ec, size_t) {
      closed = ec == asio::error::eof || ec == asio::error::connection_reset;
      timer.cancel();
    });
    timer.async_wait([&](boost::system::error_code ec) {
      if (!ec) sock.cancel();
    });
    // restart() is needed because run() has already returned on this io_context in earlier calls;
    // without it, run() would return at once.
    io.restart();
    io.run();
    return closed;
  }
  boost::asio::io_context& io;
  boost::asio::ip::tcp::socket sock;
};

// With a 300 ms read timeout, three connections are closed: one that never sends, one that stops
// in the middle of a header, and one left idle after a full reply. The server still answers new
// requests afterwards.
TEST_F(WebTest, ARequestThatIsNotSentInTimeIsClosed) {
  webSetup setup;
  setup.readTimeout = std::chrono::milliseconds(300);
  startServer(setup);
  namespace asio = boost::asio;
  asio::io_context io;
  heldConnection silent(io, port_), halfSent(io, port_), afterReply(io, port_);
  asio::write(halfSent.sock, asio::buffer(std::string("GET /getVersion HTTP/1.1\r\nHost: ")));
  asio::write(afterReply.sock, asio::buffer("GET /getVersion HTTP/1.1\r\nHost: " + host() + "\r\n" +
                                            kTokenHeader + ": " + token() + "\r\n\r\n"));
  boost::beast::flat_buffer buffer;
  httpReply r;
  http::read(afterReply.sock, buffer, r);
  EXPECT_EQ(r.body(), "0.8");
  EXPECT_TRUE(r.keep_alive());
  for (heldConnection* c : {&silent, &halfSent, &afterReply})
    EXPECT_TRUE(c->closedWithin(std::chrono::seconds(10)));
  EXPECT_EQ(api("/getVersion").body(), "0.8");
}

// With a cap of 4, four idle connections are accepted 50 ms apart. api() opens a fifth, so
// idle[0], the oldest, is closed. Once api()'s connection is done, four are open again, so idle[4]
// displaces nothing; idle[5] then closes idle[1], and idle[6] closes idle[2].
TEST_F(WebTest, AtTheCapTheConnectionIdleLongestMakesRoom) {
  webSetup setup;
  setup.maxConnections = 4;
  startServer(setup);
  const std::string tok = token();
  namespace asio = boost::asio;
  asio::io_context io;
  std::vector<std::unique_ptr<heldConnection>> idle;
  auto hold = [&] {
    idle.push_back(std::make_unique<heldConnection>(io, port_));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // accepted in this order
  };
  for (int i = 0; i < 4; ++i) hold();
  EXPECT_FALSE(idle[0]->closedWithin(std::chrono::milliseconds(100)));
  // Each connection beyond the cap closes the one that has waited longest for a request.
  EXPECT_EQ(api("/getVersion").body(), "0.8");
  EXPECT_TRUE(idle[0]->closedWithin(std::chrono::seconds(5)));
  hold();  // the fourth again
  // idle[1] to idle[4] make four open connections, so nothing has been closed yet.
  EXPECT_FALSE(idle[1]->closedWithin(std::chrono::milliseconds(100)));
  hold();
  EXPECT_TRUE(idle[1]->closedWithin(std::chrono::seconds(5)));
  hold();
  EXPECT_TRUE(idle[2]->closedWithin(std::chrono::seconds(5)));
  // The others still serve.
  for (int i : {3, 4, 5, 6}) {
    asio::write(idle[i]->sock, asio::buffer("GET /getVersion HTTP/1.1\r\nHost: " + host() + "\r\n" +
                                            kTokenHeader + ": " + tok + "\r\n\r\n"));
    boost::beast::flat_buffer buffer;
    httpReply r;
    http::read(idle[i]->sock, buffer, r);
    EXPECT_EQ(r.body(), "0.8") << i;
  }
}

// With a cap of 1, the only connection is busy with /getTargetList between held.entered() and
// held.release(). There is no idle connection to close, so a newer request gets 503. After
// release, the list reply is the empty-store JSON and new requests are served again.
TEST_F(WebTest, AtTheCapWithEveryConnectionBusyANewOneGets503) {
  webSetup setup;
  setup.maxConnections = 1;
  startServer(setup);
  const std::string tok = token();
  heldFirstQuery held;
  auto list = std::async(std::launch::async, [this] { return api("/getTargetList"); });
  ASSERT_TRUE(held.entered(std::chrono::seconds(10)));
  httpReply refused = api("/getVersion");
  EXPECT_EQ(refused.result_int(), 503);
  held.release();
  EXPECT_EQ(list.get().body(),
            R"({"Targets":null,"Count":[],"NoCommandLine":[],"Guarded":[],"Memory":[],)"
            R"("MemoryTotal":{"Bytes":0,"Read":0,"Unread":0}})");
  EXPECT_EQ(api("/getVersion").body(), "0.8");
}

#ifndef _WIN32
TEST_F(WebTest, FiveThousandIdleConnectionsLeaveTheApiAnswering) {
  startServer();
  namespace asio = boost::asio;
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> idle;
  const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"),
                                       static_cast<unsigned short>(port_));
  for (int i = 0; i < 5000; ++i) {
    idle.emplace_back(io);
    boost::system::error_code ec;
    idle.back().connect(server, ec);
    ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
  }
  const auto began = std::chrono::steady_clock::now();
  httpReply r = api("/getVersion");
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(r.body(), "0.8");
  // Answered beside them, not only once they have timed out (30 s); how fast is a figure
  // of the benchmarks, not of this test (it takes far longer under the sanitizers).
  EXPECT_LT(took, std::chrono::seconds(10));
  RecordProperty(
      "answer_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // Closing every idle socket leaves the server answering.
  idle.clear();
  EXPECT_EQ(api("/getVersion").body(), "0.8");
}
#endif

// The content value is replaced by the token in replies, which is why the page cases compare the
// reply with withToken(kDevPage).
const std::string kDevPage =
    "<meta name=\"varnok-token\" content=\"__VARNOK_TOKEN__\"><p>dev page</p>";

// Builds a www tree with a root index, a subdirectory index, two scripts, an empty directory and a
// file outside the tree, then starts the server in dev mode.
class DevWebTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    writeBytes(dir_ / "www" / "index.html", kDevPage);
    writeBytes(dir_ / "www" / "app.js", "let a = 1;");
    writeBytes(dir_ / "www" / "jquery.js", "jQuery");
    writeBytes(dir_ / "www" / "sub" / "index.html", "<p>sub</p>");
    std::filesystem::create_directories(dir_ / "www" / "empty");
    writeBytes(dir_ / "secret.txt", "secret");
    webSetup setup;
    setup.devMode = true;
    startServer(setup);
  }
};

// Dev mode serves the tree. A directory gives its index.html with or without a trailing slash,
// with the token written in and a Cache-Control field. Other files come back as they are, without
// Cache-Control. A missing file, an empty directory, encoded or literal traversal and a device
// name get 404, "/getVersion/" is a 404 rather than the page, and a raw backslash in the target is
// a 400.
TEST_F(DevWebTest, ServesTheWwwTreeAndNothingOutsideIt) {
  struct Case {
    std::string target;
    unsigned status;
    std::string body, type;
    bool page;  // the page: the token is written in, and it is not to be cached
  };
  const std::string html = "text/html; charset=utf-8";
  const std::vector<Case> cases = {
      {"/", 200, kDevPage, html, true},
      {"/index.html", 200, kDevPage, html, true},
      {"/app.js", 200, "let a = 1;", "application/javascript", false},
      {"/jquery.js", 200, "jQuery", "application/javascript", false},
      {"/sub/", 200, "<p>sub</p>", html, true},
      {"/sub", 200, "<p>sub</p>", html, true},
      {"/app.js?v=2", 200, "let a = 1;", "application/javascript", false},
      {"/empty/", 404, "", "", false},
      {"/missing.css", 404, "", "", false},
      {"/getVersion/", 404, "", "", false},
      {"/favicon.ico", 404, "", "", false},
      {"/../secret.txt", 404, "", "", false},
      {"/%2e%2e/secret.txt", 404, "", "", false},
      {"/%2E%2E%2Fsecret.txt", 404, "", "", false},
      {"/..%2fsecret.txt", 404, "", "", false},
      {"/sub/../../secret.txt", 404, "", "", false},
      {"/..\\secret.txt", 400, "", "", false},  // not a valid target at all
      {"/%2e%2e%5csecret.txt", 404, "", "", false},
      {"/.%2e/secret.txt", 404, "", "", false},
      {"/sub/..%5c..%5csecret.txt", 404, "", "", false},
      {"/CON", 404, "", "", false},
  };
  for (const Case& c : cases) {
    httpReply r = sendRaw(port_, rawRequest("GET", c.target, {{"Host", host()}}));
    EXPECT_EQ(r.result_int(), c.status) << c.target;
    // Whatever the status, the file outside the tree must never be the body.
    EXPECT_NE(r.body(), "secret") << c.target;
    if (c.status != 200) continue;
    EXPECT_EQ(r.body(), c.page ? withToken(c.body, token()) : c.body) << c.target;
    EXPECT_EQ(contentType(r), c.type) << c.target;
    EXPECT_EQ(r.count(http::field::cache_control), c.page ? 1u : 0u) << c.target;
  }
}

TEST_F(DevWebTest, TheApiStillAnswersAndTheTreeKeepsTheLoopbackRule) {
  EXPECT_EQ(tokenIn(api("/").body()).size(), 64u);
  EXPECT_EQ(api("/getTargetList").body(),
            R"({"Targets":null,"Count":[],"NoCommandLine":[],"Guarded":[],"Memory":[],)"
            R"("MemoryTotal":{"Bytes":0,"Read":0,"Unread":0}})");
  EXPECT_EQ(api("/getVersion").body(), "0.8");
  for (const char* target : {"/", "/index.html", "/app.js", "/sub/", "/missing.css"}) {
    httpReply r = sendRaw(port_, rawRequest("GET", target, {{"Host", host()}}), "127.0.0.2");
    EXPECT_EQ(r.result_int(), 403) << target;
    EXPECT_EQ(r.body(), "Bad Request") << target;
  }
  httpReply apiFromOther =
      sendRaw(port_, rawRequest("GET", "/getVersion", {{"Host", host()}, {kTokenHeader, token()}}),
              "127.0.0.2");
  EXPECT_EQ(apiFromOther.body(), "Bad RequestBad remote address\n");
}

}  // namespace
}  // namespace varnok
