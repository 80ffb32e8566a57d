// VARNOK's own box that asks the user before a profile gets programs or services (the
// consent rule of web/consent.h): its text, and one box at a time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "actions/consent.h"
#include "services/locking.h"

namespace varnok {

// How long the box waits for the user; no answer by then is no.
inline constexpr std::chrono::milliseconds kConsentTimeout = std::chrono::minutes(2);

// The box's text: the sites and what they would get, each program with its command line; at
// most a few entries of each kind, the rest counted, every entry cut to a bounded length,
// characters that could lay out or break lines replaced, so the text stays short and shows
// what it says whatever the request holds.
std::string consentText(const std::vector<consentItem>& items);

// The program's consent box. Start-up makes the one the program has and hands it to the
// server, so that one box at a time holds for the whole program.
class consentBox {
 public:
  // Asks the user in VARNOK's own window, unless the items add nothing (allowed at once). A
  // request while this box is open is busy at once, never queued. Blocks the calling thread
  // until the answer or the time-out.
  consentAnswer askStoreConsent(const std::vector<consentItem>& items,
                                std::chrono::milliseconds timeout = kConsentTimeout)
      VARNOK_EXCLUDES(mu_);

 private:
  bool takePlace() VARNOK_EXCLUDES(mu_);  // false: another request holds the box open
  void leavePlace() VARNOK_EXCLUDES(mu_);

  mutex mu_;
  bool open_ VARNOK_GUARDED_BY(mu_) = false;
};

}  // namespace varnok
