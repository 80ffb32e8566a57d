/*
 * Tests the access rules: which proof each class of route needs, the session check on the page,
 * and the secrets and page token they rest on. dispatch runs over the program's real route table
 * with each handler swapped for a recorder. A request that gets through therefore leaves its path
 * in reached(), and a refused one leaves nothing. Fixed loopback ports and pids build rows of the
 * fake OS's TCP table and its process-to-session map, which peerSession reads to find whose
 * process holds the client's end. The last two tests go through the running server and check that
 * no reply grants other origins access and that requests without the right proof change nothing.
 */
#include "web/guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web/web_fixture.h"
#include "web/server.h"

namespace varnok {
namespace {

using namespace webtest;
using port::fakeOs;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint16_t kServerPort = 40000;
constexpr uint16_t kPeerPort = 51000;
constexpr uint32_t kOwnPid = 4242;
constexpr uint32_t kPeerPid = 900;

const std::string kShortBody = "Bad Request";
const std::string kLongBody = "Bad RequestBad remote address\n";
// What a refusal by an access rule says: which proof was missing or wrong.
const std::string kNoToken = "Forbidden: missing or wrong X-Varnok-Token\n";
const std::string kNoSecret = "Forbidden: missing or wrong X-Varnok-Component\n";
// The body sent when a page route is refused by the session rule.
const std::string kOtherSession = "Forbidden: the page is for the user's own session\n";

// The handlers that dispatch reached, by path.
std::vector<std::string>& reached() {
  // A function-local static shared by every test here. GuardTest::SetUp clears it, and each check
  // clears it again before dispatch.
  static std::vector<std::string> paths;
  return paths;
}
void recordHandler(const webContext&, const webRequest& req, webReply& reply) {
  reached().push_back(req.path);
  reply.body = "handled";
}

// The program's route table with every handler replaced by the recorder.
std::vector<webRoute> recordingRoutes(bool devMode) {
  // Only the handler is swapped: each route keeps its path and the proof it needs. Every status
  // and body other than "handled" therefore comes from the guard itself.
  std::vector<webRoute> routes = makeRoutes(devMode);
  for (webRoute& r : routes) r.handler = recordHandler;
  return routes;
}

webContext context() {
  webContext ctx;
  ctx.port = kServerPort;
  // Both are 64 characters, the length makeSecret produces. Token and secret differ ('a' against
  // 'b'), so sending one in the other's place is caught.
  ctx.pageToken = std::string(64, 'a');
  ctx.componentSecret = std::string(64, 'b');
  return ctx;
}

// The peer port goes into remoteAddress; the session rule looks up its row in the TCP table by
// that port.
webRequest request(const std::string& path, uint16_t peerPort = kPeerPort) {
  webRequest req;
  req.method = "GET";
  req.path = path;
  req.remoteAddress = "127.0.0.1:" + std::to_string(peerPort);
  req.host = "127.0.0.1:" + std::to_string(kServerPort);
  return req;
}

// A listening row on the server's port with no remote end. The pid argument lets a case make the
// listener unowned (0) or owned by another process.
port::TcpEndpoint listener(uint32_t pid = kOwnPid) {
  return {kLoopback, kServerPort, 0, 0, true, pid};
}
// The client's side of the connection: local port kPeerPort, remote end the server. The remote
// port and the local address can be changed to make a row whose port matches but whose server or
// address does not.
port::TcpEndpoint clientEnd(uint32_t pid, uint16_t remote = kServerPort,
                            uint32_t local = kLoopback) {
  return {local, kPeerPort, kLoopback, remote, false, pid};
}
// The server's side of the accepted connection, owned by the program.
port::TcpEndpoint serverEnd() {
  return {kLoopback, kServerPort, kLoopback, kPeerPort, false, kOwnPid};
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the fake TCP table, the session map and the error. With no own listener row, the
    // session rule has no table to go on, which is why the page is allowed under every proof in
    // the next test.
    port::resetFakeOs();
    reached().clear();
  }
};

// A Windows machine where the program runs in session 1 and the table names owners.
void sessionsOfUser(uint32_t peerSession) {
  // The fake OS is shared state and is changed under its recursive lock.
  recursiveLock held(fakeOs().mu);
  fakeOs().processSessions = {{kOwnPid, 1}, {kPeerPid, peerSession}};
  fakeOs().tcpRows = {listener(), serverEnd(), clientEnd(kPeerPid)};
}

// There are four route classes. The page is judged by the session rule only. Support files need
// nothing. Short and long API routes need the page token. Component routes need the component
// secret. Proofs match exactly: a one-character difference, capitals, or the token sent as a
// cookie all fail.
TEST_F(GuardTest, EachRouteClassWantsItsOwnProof) {
  const webContext ctx = context();
  const std::vector<std::string> page = {"/", "/index.html", "/favicon.ico"};
  const std::vector<std::string> files = {"/jquery.js", "/spectre.min.css", "/spectre-exp.min.css",
                                          "/spectre-icons.min.css"};
  const std::vector<std::string> shortApi = {"/getProcess", "/getOldProcess", "/newTarget",
                                             "/delTarget",  "/getTargetList", "/allStopAndStart",
                                             "/selectStop", "/selectStart",   "/getActivity"};
  const std::vector<std::string> longApi = {"/saveConfig", "/getConfig", "/shutdown",
                                            "/getVersion"};
  const std::vector<std::string> component = {"/newProcess", "/delProcess", "/titleProcess"};

  struct Proof {
    const char* name;
    std::string token, componentKey;
    std::vector<std::string> cookies;
    bool pageOk, apiOk, componentOk;
  };
  const std::string tok = ctx.pageToken, key = ctx.componentSecret;
  const std::vector<Proof> proofs = {
      {"nothing", "", "", {}, true, false, false},
      {"the token", tok, "", {}, true, true, false},
      {"the secret", "", key, {}, true, false, true},
      {"both", tok, key, {}, true, true, true},
      {"token one short", tok.substr(1), "", {}, true, false, false},
      {"token one longer", tok + "a", "", {}, true, false, false},
      {"token last digit wrong", tok.substr(0, 63) + "b", "", {}, true, false, false},
      {"token in capitals", std::string(64, 'A'), "", {}, true, false, false},
      {"the secret as token", key, tok, {}, true, false, false},
      {"secret one short", "", key.substr(1), {}, true, false, false},
      {"token as a cookie", "", "", {"varnok_session=" + tok}, true, false, false},
  };
  for (const Proof& p : proofs) {
    auto expect = [&](const std::vector<std::string>& paths, bool ok, const std::string& body) {
      for (const std::string& path : paths) {
        reached().clear();
        webRequest req = request(path);
        req.token = p.token;
        req.componentKey = p.componentKey;
        req.cookies = p.cookies;
        webReply r = dispatch(recordingRoutes(false), ctx, req);
        // 200 with body "handled" can only come from the recorder. A refusal must also leave
        // reached() empty, showing that the handler never ran.
        EXPECT_EQ(r.status, ok ? 200u : 403u) << p.name << " " << path;
        EXPECT_EQ(r.body, ok ? "handled" : body) << p.name << " " << path;
        EXPECT_EQ(reached().size(), ok ? 1u : 0u) << p.name << " " << path;
      }
    };
    expect(page, p.pageOk, kOtherSession);
    expect(files, true, "");
    expect(shortApi, p.apiOk, kNoToken);
    expect(longApi, p.apiOk, kNoToken);
    expect(component, p.componentOk, kNoSecret);
  }
}

// With both secrets empty, a request that sends no header carries empty values too. The refusal
// shows that empty matching empty admits nobody.
TEST_F(GuardTest, NoSecretMeansNoComponentGetsIn) {
  webContext ctx = context();
  ctx.componentSecret.clear();  // a component that was never given one
  ctx.pageToken.clear();
  for (const char* path : {"/newProcess", "/getVersion"}) {
    webReply r = dispatch(recordingRoutes(false), ctx, request(path));
    EXPECT_EQ(r.status, 403u) << path;
  }
  EXPECT_TRUE(reached().empty());
}

// peerSession finds the row for the client's port that points at this server, then compares its
// owner's session with the program's. Session 0 counts as other. A missing, unnamed (pid 0) or
// mismatched client row gives unresolved, which the page test shows is refused. When the table as
// a whole cannot be trusted, the verdict is unknown: an error, no owners at all, no own listener,
// or no own session.
TEST_F(GuardTest, TheSessionRuleDecidesOnTheOwnerOfTheClientsEnd) {
  struct Case {
    const char* name;
    std::vector<port::TcpEndpoint> rows;
    Error tableErr;
    std::map<uint32_t, uint32_t> sessions;
    sessionVerdict verdict;
  };
  const std::map<uint32_t, uint32_t> same = {{kOwnPid, 1}, {kPeerPid, 1}};
  const std::map<uint32_t, uint32_t> other = {{kOwnPid, 1}, {kPeerPid, 2}};
  const std::vector<Case> cases = {
      {"same session",
       {listener(), serverEnd(), clientEnd(kPeerPid)},
       {},
       same,
       sessionVerdict::same},
      {"the program itself",
       {listener(), serverEnd(), clientEnd(kOwnPid)},
       {},
       same,
       sessionVerdict::same},
      {"another session",
       {listener(), serverEnd(), clientEnd(kPeerPid)},
       {},
       other,
       sessionVerdict::other},
      {"session 0 (services)",
       {listener(), serverEnd(), clientEnd(kPeerPid)},
       {},
       {{kOwnPid, 1}, {kPeerPid, 0}},
       sessionVerdict::other},
      {"owner gone",
       {listener(), serverEnd(), clientEnd(kPeerPid)},
       {},
       {{kOwnPid, 1}},
       sessionVerdict::unresolved},
      {"owner not named",
       {listener(), serverEnd(), clientEnd(0)},
       {},
       same,
       sessionVerdict::unresolved},
      {"no row for the client", {listener(), serverEnd()}, {}, same, sessionVerdict::unresolved},
      {"the client's port, to another server",
       {listener(), serverEnd(), clientEnd(kPeerPid, kServerPort + 1)},
       {},
       same,
       sessionVerdict::unresolved},
      {"the client's port, on another address",
       {listener(), serverEnd(), clientEnd(kPeerPid, kServerPort, 0x0A000001)},
       {},
       same,
       sessionVerdict::unresolved},
      // The table cannot tell: nothing is refused on its account.
      {"table unreadable", {}, "access denied", same, sessionVerdict::unknown},
      {"no owners anywhere (as Wine shows it)",
       {listener(0), serverEnd(), clientEnd(0)},
       {},
       same,
       sessionVerdict::unknown},
      {"own listener missing", {clientEnd(kPeerPid)}, {}, other, sessionVerdict::unknown},
      {"another process's listener on the port",
       {listener(77), clientEnd(kPeerPid)},
       {},
       other,
       sessionVerdict::unknown},
      {"own session unreadable",
       {listener(), serverEnd(), clientEnd(kPeerPid)},
       {},
       {{kPeerPid, 2}},
       sessionVerdict::unknown},
  };
  for (const Case& c : cases) {
    {
      recursiveLock held(fakeOs().mu);
      fakeOs().tcpRows = c.rows;
      fakeOs().tcpErr = c.tableErr;
      fakeOs().processSessions = c.sessions;
    }
    // "the program itself" shows that a client end owned by the program's own pid counts as the
    // same session.
    EXPECT_EQ(peerSession(kPeerPort, kServerPort), c.verdict) << c.name;
  }
}

TEST_F(GuardTest, ThePageGoesOnlyToTheProgramsSession) {
  const webContext ctx = context();
  struct Case {
    const char* name;
    std::function<void()> machine;
    bool pageOk;
  };
  // "owner gone" (unresolved) is refused, while "lookup unavailable" (a table error, unknown) is
  // let through.
  const std::vector<Case> cases = {
      {"same session", [] { sessionsOfUser(1); }, true},
      {"another session", [] { sessionsOfUser(2); }, false},
      {"owner gone",
       [] {
         recursiveLock held(fakeOs().mu);
         fakeOs().tcpRows = {listener(), serverEnd(), clientEnd(kPeerPid)};
         fakeOs().processSessions = {{kOwnPid, 1}};
       },
       false},
      {"lookup unavailable",
       [] {
         recursiveLock held(fakeOs().mu);
         fakeOs().tcpErr = "failed";
       },
       true},
  };
  // devMode gives the same answers for the page in both modes.
  for (bool devMode : {false, true}) {
    for (const Case& c : cases) {
      port::resetFakeOs();
      c.machine();
      for (const char* path : {"/", "/index.html", "/favicon.ico"}) {
        reached().clear();
        webReply r = dispatch(recordingRoutes(devMode), ctx, request(path));
        EXPECT_EQ(r.status, c.pageOk ? 200u : 403u) << c.name << " " << path << " " << devMode;
        if (!c.pageOk) {
          EXPECT_EQ(r.body, kOtherSession) << c.name << " " << path;
        }
      }
      // The support files and the API are not the session rule's business: the files hold
      // nothing of the run, and the API wants the token, which only the page carries.
      if (!devMode) {
        EXPECT_EQ(dispatch(recordingRoutes(false), ctx, request("/jquery.js")).status, 200u);
        webRequest api = request("/getVersion");
        api.token = ctx.pageToken;
        EXPECT_EQ(dispatch(recordingRoutes(false), ctx, api).status, 200u) << c.name;
      }
    }
  }
}

TEST_F(GuardTest, TheTokenIsWrittenWhereverThePageAsksForIt) {
  const std::string t = "0123abcd";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"<p>no token</p>", "<p>no token</p>"},
      {"<meta content=\"__VARNOK_TOKEN__\">", "<meta content=\"0123abcd\">"},
      {"__VARNOK_TOKEN____VARNOK_TOKEN__", "0123abcd0123abcd"},
      {"a__VARNOK_TOKEN_b", "a__VARNOK_TOKEN_b"},
      {"__VARNOK_TOKEN__", "0123abcd"},
  };
  // Each full "__VARNOK_TOKEN__" is replaced, including two back to back. A marker one underscore
  // short is left as it is.
  for (const auto& [page, expected] : cases) EXPECT_EQ(withToken(page, t), expected) << page;
}

// makeSecret gives 64 lowercase hex characters, and two calls differ. sameSecret needs equal,
// non-empty strings: a trailing space is enough to fail.
TEST_F(GuardTest, SecretsAreFreshHexAndComparedExactly) {
  const std::string a = makeSecret(), b = makeSecret();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(sameSecret(a, a));
  EXPECT_FALSE(sameSecret(b, a));
  EXPECT_FALSE(sameSecret("", ""));  // no secret set admits nobody
  EXPECT_FALSE(sameSecret(a + " ", a));
}

// Through the real server: what a page of another origin, or a program that did not get the
// page or the secret, can do.
TEST_F(WebTest, APreflightIsNeverGrantedAndNoReplyAllowsOtherOrigins) {
  startServer();
  const std::string own = host();
  // Loopback on another port has the same host but is another origin, so a check on the host alone
  // would let it through.
  const std::string foreign = "http://127.0.0.1:" + std::to_string(port_ + 1);
  struct Case {
    std::string method, target;
    Headers headers;
  };
  const std::vector<Case> cases = {
      {"OPTIONS",
       "/getVersion",
       {{"Host", own},
        {"Origin", foreign},
        {"Access-Control-Request-Method", "GET"},
        {"Access-Control-Request-Headers", "x-varnok-token"}}},
      {"OPTIONS",
       "/newTarget",
       {{"Host", own},
        {"Origin", "http://evil.example"},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", "x-varnok-token, content-type"},
        {"Sec-Fetch-Site", "cross-site"}}},
      {"OPTIONS",
       "/newProcess",
       {{"Host", own},
        {"Origin", foreign},
        {"Access-Control-Request-Method", "GET"},
        {"Access-Control-Request-Headers", "x-varnok-component"}}},
      {"OPTIONS", "/getVersion", {{"Host", own}, {"Access-Control-Request-Method", "GET"}}},
      {"OPTIONS", "/", {{"Host", own}, {"Origin", foreign}}},
      {"GET", "/getVersion", {{"Host", own}, {"Origin", foreign}}},
  };
  // Every preflight is refused, even one with no Origin, and so is a plain GET sent with a foreign
  // Origin. No reply carries a header starting with Access-Control.
  for (const Case& c : cases) {
    httpReply r = sendRaw(port_, rawRequest(c.method, c.target, c.headers));
    EXPECT_EQ(r.result_int(), 403) << c.method << " " << c.target;
    for (const auto& field : r)
      EXPECT_FALSE(std::string(field.name_string()).starts_with("Access-Control"))
          << c.method << " " << c.target << ": " << field.name_string();
  }
  // Even the page's own requests get no grant to pass on.
  httpReply own200 = api("/getVersion", "OPTIONS", "", {{"Origin", "http://" + own}});
  // api() sends the page's token, so this OPTIONS is answered 200, yet it still gets no
  // Access-Control header.
  EXPECT_EQ(own200.result_int(), 200);
  for (const auto& field : own200)
    EXPECT_FALSE(std::string(field.name_string()).starts_with("Access-Control"));
}

// Each attempt lacks the one proof its route needs. API routes are sent no token, a wrong token,
// the component secret, or the token as a cookie. Component routes are sent nothing, a wrong or
// over-long secret, or the page token.
TEST_F(WebTest, WithoutTheTokenOrTheSecretNothingChanges) {
  startServer();
  { setProfiles(std::vector<oneTarget>{site("A")}); }
  {
    // Seeds the browser list with one entry; no refused /newProcess or /delProcess may change it.
    browsers.withEntries([&](std::vector<browserProcess>& e) { e.push_back({60, 6, {}}); });
  }
  const std::string own = host();
  const std::string wrongToken = std::string(64, '0');
  const std::vector<std::pair<std::string, Headers>> attempts = {
      {"/newTarget?target=%7B%22SiteName%22%3A%22B%22%7D", {{"Host", own}}},
      {"/delTarget?siteName=A", {{"Host", own}, {kTokenHeader, wrongToken}}},
      {"/saveConfig?cfgjson=%7B%22DetectWeb%22%3Atrue%7D", {{"Host", own}}},
      {"/allStopAndStart?cmd=stop", {{"Host", own}, {kComponentHeader, kComponentSecret}}},
      {"/getProcess?req=start", {{"Host", own}}},
      {"/shutdown", {{"Host", own}, {"Cookie", "varnok_session=" + token()}}},
      {"/newProcess?p=7&wh=70", {{"Host", own}}},
      {"/newProcess?p=8&wh=80", {{"Host", own}, {kComponentHeader, "c0ffee"}}},
      {"/newProcess?p=9&wh=90", {{"Host", own}, {kTokenHeader, token()}}},
      {"/delProcess?p=6", {{"Host", own}}},
      {"/delProcess?p=6", {{"Host", own}, {kComponentHeader, kComponentSecret + "x"}}},
  };
  for (const auto& [target, headers] : attempts) {
    httpReply r = sendRaw(port_, rawRequest("GET", target, headers));
    EXPECT_EQ(r.result_int(), 403) << target;
  }
  // Gives anything a refused request might have scheduled, such as the exit /shutdown arranges,
  // time to show before the checks below.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past a scheduled exit
  { EXPECT_EQ(browsers.list(), (std::vector<browserProcess>{{60, 6, {}}})); }
  {
    const OptList<oneTarget> storedNow = stored();
    EXPECT_EQ(storedNow, (std::vector<oneTarget>{site("A")}));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "varnok.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json"));
  // No refused request reached the point of reading the machine, launching a program or scheduling
  // an exit.
  EXPECT_EQ(machineReads(), 0u);
  {
    recursiveLock held(port::fakeOs().mu);
    EXPECT_TRUE(port::fakeOs().launches.empty());
  }
  {
    mutexLock l(shutdownMu_);
    EXPECT_TRUE(shutdownAt_.empty());
  }
  // With the secret the same registration goes through.
  EXPECT_EQ(component("/newProcess?p=7&wh=70").result_int(), 200);
  for (int i = 0; i < 500; ++i) {
    if (browsers.list().size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(browsers.list(), (std::vector<browserProcess>{{60, 6, {}}, {70, 7, {}}}));
}

}  // namespace
}  // namespace varnok
