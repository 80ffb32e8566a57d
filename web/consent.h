// The user's consent to a change that puts programs or services into the store. VARNOK runs
// elevated and starts what its profiles list with its own rights, so any program of the
// user's session that can reach the API could otherwise run what it likes that way. Such a
// change therefore takes effect only once the user has allowed it in a message box of
// VARNOK's own: a window of an elevated process, which programs of lower integrity can neither
// click nor type into. Every endpoint that adds to a profile asks here, with what it would add.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "store/records.h"

namespace varnok {

// How long the box waits for the user; no answer by then is no.
inline constexpr std::chrono::milliseconds kConsentTimeout = std::chrono::minutes(2);

// What one change puts into one site's profile.
struct consentItem {
  std::string siteName;
  std::vector<Win32_Process> programs;
  std::vector<Win32_Service> services;    // stoppable
  std::vector<Win32_Service> nsServices;  // non-stoppable
  bool operator==(const consentItem&) const = default;
};

// The entries of `after` that `before` (the site's profile as stored now, or null for a new
// one) does not already hold exactly as they are: what turning before into after adds.
consentItem addedEntries(const oneTarget* before, const oneTarget& after);

// True when some item holds a program or a service.
bool addsAnything(const std::vector<consentItem>& items);

enum class consentAnswer {
  allowed,   // the user said yes, or the change adds nothing
  declined,  // the user said no, or the box could not be shown
  timedOut,  // no answer within the time-out
  busy,      // another box was open: refused at once
};

// The box's text: the sites and what they would get, each program with its command line; at
// most a few entries of each kind, the rest counted, every entry cut to a bounded length,
// characters that could lay out or break lines replaced, so the text stays short and shows
// what it says whatever the request holds.
std::string consentText(const std::vector<consentItem>& items);

// Asks the user in VARNOK's own window, unless the items add nothing (allowed at once). One box
// at a time in the whole program: a request while one is open is busy at once, never queued.
// Blocks the calling thread until the answer or the time-out; the caller holds no lock of the
// store meanwhile, and stores the change only when allowed, after re-checking what the answer
// took time over.
consentAnswer askStoreConsent(const std::vector<consentItem>& items,
                              std::chrono::milliseconds timeout = kConsentTimeout);

}  // namespace varnok
