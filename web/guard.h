// Who may talk to the server.
//
// The loopback guard admits peers at 127.0.0.1 only. Every page open in the user's browser is
// such a peer too, and so is every process of every session on the machine, so more checks
// follow:
// - the Host header must name this server (no DNS rebinding), and a request that the browser
//   marks as coming from another site or origin is refused;
// - the admin page, with the per-run token written into it, goes only to a client whose
//   process runs in the program's own Windows session;
// - the admin API wants that token in the X-Varnok-Token header, which only the page's own
//   script sets: another origin cannot send such a header without a CORS preflight, and the
//   server never grants one;
// - the process-event component's endpoints want the secret that start-up handed the
//   component in-process, in the X-Varnok-Component header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "port/error.h"
#include "port/tcp_owner.h"
#include "services/secret.h"
#include "web/http.h"

namespace varnok {

inline constexpr const char* kTokenHeader = "X-Varnok-Token";
inline constexpr const char* kComponentHeader = "X-Varnok-Component";
// What the page source holds where the server writes the token.
inline constexpr std::string_view kTokenPlaceholder = "__VARNOK_TOKEN__";

// True when the peer's address is 127.0.0.1. Otherwise the reply becomes status 403 with the
// body "Bad Request" and the result is false.
bool clientIsLocalHost(webReply& reply, const webRequest& req);

// The longer refusal of some handlers: the server's plain-text error "Bad remote address"
// and a line feed, appended after the guard's body (the 403 status stays).
void appendBadRemoteAddress(webReply& reply);

// The page with every placeholder replaced by the token.
std::string withToken(std::string_view page, std::string_view token);

// The reason a request is refused before its handler runs, or none:
// - the Host header is not "127.0.0.1:<port>" or "localhost:<port>";
// - an Origin header is present and is not "http://127.0.0.1:<port>" or
//   "http://localhost:<port>";
// - Sec-Fetch-Site is "cross-site" or "same-site".
Error browserRefusal(const webRequest& req, int port);

// What the session rule makes of a loopback client.
enum class sessionVerdict {
  same,        // its process runs in the program's session
  other,       // in another session: refused
  unresolved,  // the table names owners, but not of this connection, or its owner is gone:
               // refused (a socket handed on by a process that has ended looks like this)
  unknown,     // the system's table names no owners at all (not even of the program's own
               // listening socket), or cannot be read: allowed, since nothing can be told
};

// The verdict for the client whose end of the connection is 127.0.0.1:peerPort, connected to
// the server's 127.0.0.1:serverPort, by the system's TCP table as read now, or as given.
sessionVerdict peerSession(uint16_t peerPort, uint16_t serverPort);
sessionVerdict peerSessionIn(const port::TcpTable& table, uint16_t peerPort, uint16_t serverPort);

// The peer's port from "address:port"; 0 when there is none.
uint16_t remotePort(std::string_view remoteAddress);

}  // namespace varnok
