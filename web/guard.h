// Who may talk to the server.
//
// The loopback guard admits peers at 127.0.0.1 only. Every page open in the user's browser is
// such a peer too, so three more checks keep other sites out: the Host header must name this
// server (no DNS rebinding), a request that the browser marks as coming from another site or
// origin is refused, and the admin API wants the per-run session cookie that only the admin
// page's own response sets (SameSite=Strict, so no other site's request carries it).
#pragma once

#include <string>
#include <string_view>

#include "port/error.h"
#include "web/http.h"

namespace varnok {

inline constexpr const char* kSessionCookieName = "varnok_session";

// True when the peer's address is 127.0.0.1. Otherwise the reply becomes status 403 with the
// body "Bad Request" and the result is false.
bool clientIsLocalHost(webReply& reply, const webRequest& req);

// The longer refusal of some handlers: the server's plain-text error "Bad remote address"
// and a line feed, appended after the guard's body (the 403 status stays).
void appendBadRemoteAddress(webReply& reply);

// A fresh session secret: 32 random bytes as 64 lower-case hex digits.
std::string makeSessionSecret();

// The Set-Cookie value that hands the secret to the admin page.
std::string sessionCookie(std::string_view secret);

// True when one of the request's cookies is the session cookie with exactly this secret. The
// comparison takes the same time wherever the values differ.
bool hasSessionCookie(const webRequest& req, std::string_view secret);

// The reason a request is refused before its handler runs, or none:
// - the Host header is not "127.0.0.1:<port>" or "localhost:<port>";
// - an Origin header is present and is not "http://127.0.0.1:<port>" or
//   "http://localhost:<port>";
// - Sec-Fetch-Site is "cross-site" or "same-site";
// - needsSession is set and the session cookie is missing or wrong.
Error browserRefusal(const webRequest& req, int port, bool needsSession, std::string_view secret);

}  // namespace varnok
