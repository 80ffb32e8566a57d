#include "web/guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>

#include "web/platform.h"

namespace varnok {

namespace {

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
  if (colon == std::string_view::npos || authority.substr(colon + 1) != std::to_string(port))
    return false;
  std::string_view name = authority.substr(0, colon);
  return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool clientIsLocalHost(webReply& reply, const webRequest& req) {
  std::string_view remote = req.remoteAddress;
  if (remote.substr(0, remote.find(':')) == "127.0.0.1") return true;
  reply.status = 403;
  reply.contentType = kTextPlain;
  reply.body += "Bad Request";
  return false;
}

void appendBadRemoteAddress(webReply& reply) {
  reply.body += "Bad remote address\n";
}

std::string makeSessionSecret() {
  std::array<unsigned char, 32> bytes{};
  if (!systemRandom(bytes.data(), bytes.size())) {
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

std::string sessionCookie(std::string_view secret) {
  return std::string(kSessionCookieName) + "=" + std::string(secret) +
         "; Path=/; HttpOnly; SameSite=Strict";
}

bool hasSessionCookie(const webRequest& req, std::string_view secret) {
  const std::string_view name = kSessionCookieName;
  bool found = false;
  for (std::string_view header : req.cookies) {
    while (!header.empty()) {
      size_t semi = header.find(';');
      std::string_view pair = trimSpaces(header.substr(0, semi));
      header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos || trimSpaces(pair.substr(0, eq)) != name) continue;
      std::string_view value = trimSpaces(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      // Every candidate is compared, so the time taken does not tell which one matched.
      found |= constantTimeEquals(value, secret);
    }
  }
  return found;
}

Error browserRefusal(const webRequest& req, int port, bool needsSession, std::string_view secret) {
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
  if (needsSession && !hasSessionCookie(req, secret))
    return "Forbidden: no session; reload the admin page\n";
  return std::nullopt;
}

}  // namespace varnok
