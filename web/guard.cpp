/*
 * Carries out the admission rules: the peer-address test, the refusal by Host, Origin and
 * Sec-Fetch-Site, the token written into the page and the session verdict for a loopback peer.
 * peerSessionIn finds the peer's row in the TCP table by its two loopback ends, then compares the
 * Windows session of the process that owns it with this process's.
 */
#include "web/guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "port/tcp_owner.h"

namespace varnok {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// "127.0.0.1:<port>" or "localhost:<port>", the name in any letter case.
bool isOwnAuthority(std::string_view authority, int port) {
  size_t colon = authority.rfind(':');
  // The port must equal to_string(port) exactly, so "localhost:080" or a name with no port fails.
  if (colon == std::string_view::npos || authority.substr(colon + 1) != std::to_string(port))
    return false;
  std::string_view name = authority.substr(0, colon);
  return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

}  // namespace

bool clientIsLocalHost(webReply& reply, const webRequest& req) {
  std::string_view remote = req.remoteAddress;
  if (remote.substr(0, remote.find(':')) == "127.0.0.1") return true;
  reply.status = 403;
  reply.contentType = kTextPlain;
  // Appended, not assigned, so appendBadRemoteAddress can add its line after it.
  reply.body += "Bad Request";
  return false;
}

void appendBadRemoteAddress(webReply& reply) {
  reply.body += "Bad remote address\n";
}

std::string withToken(std::string_view page, std::string_view token) {
  std::string out;
  out.reserve(page.size());
  for (;;) {
    size_t at = page.find(kTokenPlaceholder);
    out += page.substr(0, at);
    // The tail after the last placeholder is copied before the return; a page with no placeholder
    // comes back whole.
    if (at == std::string_view::npos) return out;
    out += token;
    page.remove_prefix(at + kTokenPlaceholder.size());
  }
}

Error browserRefusal(const webRequest& req, int port) {
  if (!isOwnAuthority(req.host, port)) return "Forbidden: unknown host\n";
  if (req.hasOrigin) {
    std::string_view origin = req.origin;
    constexpr std::string_view kScheme = "http://";
    if (!equalsIgnoringCase(origin.substr(0, kScheme.size()), kScheme) ||
        !isOwnAuthority(origin.substr(std::min(origin.size(), kScheme.size())), port))
      return "Forbidden: cross-origin request\n";
  }
  if (equalsIgnoringCase(req.secFetchSite, "cross-site") ||
      equalsIgnoringCase(req.secFetchSite, "same-site"))
    return "Forbidden: cross-site request\n";
  return std::nullopt;
}

sessionVerdict peerSession(uint16_t peerPort, uint16_t serverPort) {
  return peerSessionIn(port::tcpEndpoints(), peerPort, serverPort);
}

sessionVerdict peerSessionIn(const port::TcpTable& table, uint16_t peerPort, uint16_t serverPort) {
  if (table.err) return sessionVerdict::unknown;
  const uint32_t self = port::currentProcessId();
  // Whether the table names owners is seen on the program's own listening socket.
  bool ownersShown = false;
  const port::TcpEndpoint* peer = nullptr;
  for (const port::TcpEndpoint& row : table.rows) {
    if (row.listening) {
      // Owners count as shown only when the program's own listening row carries this process's id.
      if (row.localPort == serverPort && row.ownerPid == self) ownersShown = true;
    } else if (row.localAddress == kLoopback && row.localPort == peerPort &&
               row.remoteAddress == kLoopback && row.remotePort == serverPort) {
      peer = &row;
    }
  }
  if (!ownersShown) return sessionVerdict::unknown;
  port::SessionId own = port::processSession(self);
  if (own.err) return sessionVerdict::unknown;
  if (!peer || peer->ownerPid == 0) return sessionVerdict::unresolved;
  port::SessionId theirs = port::processSession(peer->ownerPid);
  if (theirs.err) return sessionVerdict::unresolved;
  return theirs.session == own.session ? sessionVerdict::same : sessionVerdict::other;
}

uint16_t remotePort(std::string_view remoteAddress) {
  size_t colon = remoteAddress.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view digits = remoteAddress.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace varnok
