// Adding, replacing and deleting one profile as the page asks: the checks, the user's consent
// to what a change adds (through the parts' asker, with no lock of the store held while the box
// is open), the store's change and the held-back record's follow-up. Each returns what came of
// it; the handler words the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "actions/consent.h"
#include "actions/program_parts.h"
#include "store/file_guard.h"
#include "store/records.h"
#include "store/target_store.h"

namespace varnok {

// What came of a profile change. Nothing changed while refusal is not none or answer is not
// allowed; saved is how the file took the store's change (or its refusal to read the file).
struct profileOutcome {
  replaceRefusal refusal = replaceRefusal::none;
  consentAnswer answer = consentAnswer::allowed;
  std::optional<saveOutcome> saved;
  bool found = true;  // the store held the name (deleteProfile)
};

// Adds the profile of text, a JSON profile. Refused as invalid, with nothing saved, when text
// does not read as a profile with a UTF-8, non-blank site name; as notRead (saved tells it, and
// the user is told) while the profile file cannot be read.
profileOutcome addProfile(programParts& parts, std::string_view text);

// Replaces the profile named siteName by target, when the stored one is still before (the
// profile as the editor loaded it; none: whatever is stored).
profileOutcome replaceProfile(programParts& parts, std::string_view siteName,
                              const oneTarget& target, const std::optional<oneTarget>& before);

// Deletes the profile named siteName; found tells whether the store held it.
profileOutcome deleteProfile(programParts& parts, std::string_view siteName);

}  // namespace varnok
