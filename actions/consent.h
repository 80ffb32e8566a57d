// The user's consent to a change that puts programs or services into the store. VARNOK runs
// elevated and starts what its profiles list with its own rights, so any program of the
// user's session that can reach the API could otherwise run what it likes that way. Such a
// change therefore takes effect only once the user has allowed it in a message box of
// VARNOK's own (app/consent_box.h), which the use cases reach through programParts::askConsent:
// a window of an elevated process, which programs of lower integrity can neither click nor
// type into. Every endpoint that adds to a profile asks, with what it would add.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/records.h"

namespace varnok {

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

// Asks the user about items and blocks until the answer (the program's box).
using consentAsker = std::function<consentAnswer(const std::vector<consentItem>& items)>;

// The answer to a change: allowed at once when its items add nothing, declined when there is
// no one to ask, else what ask answers. The caller holds no lock of the store meanwhile, and
// stores the change only when allowed, after re-checking what the answer took time over.
consentAnswer userConsent(const consentAsker& ask, const std::vector<consentItem>& items);

}  // namespace varnok
