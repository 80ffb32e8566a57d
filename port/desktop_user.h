// The user at the desktop of VARNOK's own session: the account that runs the session's shell
// (Explorer). It need not be the account VARNOK runs as: a standard user who starts VARNOK
// gives an administrator's password, and VARNOK then runs as that administrator. What is the
// user's own (their browser, their plug-in programs, their logon) belongs to the shell's
// account. Texts are UTF-8.
#pragma once

#include <string>

#include "port/error.h"

namespace varnok::port {

struct AccountResult {
  std::string sid;     // "S-1-5-21-…"
  std::string userId;  // "COMPUTER\\name" or "DOMAIN\\name"; empty when the name is unknown
  Error err;
};

// The shell's account. An error when the session has no shell now (none started yet, or it
// ended) or it could not be asked.
AccountResult desktopUser();

// The account that VARNOK's own process runs as.
AccountResult processUser();

}  // namespace varnok::port
