// VARNOK's own box that asks the user before a profile gets programs or services (the
// consent rule of web/consent.h): its text, and one box at a time in the whole program.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "web/consent.h"

namespace varnok {

// How long the box waits for the user; no answer by then is no.
inline constexpr std::chrono::milliseconds kConsentTimeout = std::chrono::minutes(2);

// The box's text: the sites and what they would get, each program with its command line; at
// most a few entries of each kind, the rest counted, every entry cut to a bounded length,
// characters that could lay out or break lines replaced, so the text stays short and shows
// what it says whatever the request holds.
std::string consentText(const std::vector<consentItem>& items);

// Asks the user in VARNOK's own window, unless the items add nothing (allowed at once). One box
// at a time in the whole program: a request while one is open is busy at once, never queued.
// Blocks the calling thread until the answer or the time-out.
consentAnswer askStoreConsent(const std::vector<consentItem>& items,
                              std::chrono::milliseconds timeout = kConsentTimeout);

}  // namespace varnok
