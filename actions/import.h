// Saving the profiles of a shared file with the user's choice for each: what the import would
// add goes to the user first (no lock of the store held while the box is open), it is saved only
// if the store would still get exactly that, and the held-back record follows.
#pragma once

#include <vector>

#include "actions/consent.h"
#include "actions/program_parts.h"
#include "store/profile_share.h"
#include "store/records.h"

namespace varnok {

// What came of an import. Nothing changed while refusal is not none or answer is not allowed;
// then saved tells what the store made of it.
struct importSaveOutcome {
  shareRefusal refusal = shareRefusal::none;
  consentAnswer answer = consentAnswer::allowed;
  importOutcome saved;
};

// Saves imported (the shared file's profiles) by choices, one for each. Refused as notRead
// (and the user told) while the profile file cannot be read; as changed when the store changed
// while the user was asked so that the import would add other entries now.
importSaveOutcome saveImport(programParts& parts, const std::vector<oneTarget>& imported,
                             const std::vector<importChoice>& choices);

}  // namespace varnok
