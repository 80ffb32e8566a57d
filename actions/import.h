// Importing the profiles of a shared file, in two steps over the same bytes: the review of what
// the file holds as this PC sees it, then the save with the user's choice for each profile: what
// the import would add goes to the user first (no lock of the store held while the box is open),
// it is saved only if the store would still get exactly that, and the held-back record follows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/consent.h"
#include "actions/program_parts.h"
#include "control/guard.h"
#include "store/profile_share.h"
#include "store/records.h"

namespace varnok {

// This PC's view of one service that a shared profile lists, matched by Name as passes match it:
// the live service, or none when no service of that Name runs or is installed here. The file's
// own texts are never shown for it: a file can call any service harmless.
struct importedService {
  std::string name;                   // the file's Name
  std::optional<Win32_Service> live;  // the service of that Name on this PC
  guardReason why = guardReason::none;
};

// One profile of a shared file as this PC sees it.
struct importedProfile {
  oneTarget target;
  bool exists = false;                    // a profile of that site name is stored here
  std::vector<bool> missing;              // per program: its file is not on this PC
  std::vector<guardReason> processGuard;  // per program: why passes would leave it alone
  std::vector<importedService> service, nsService;
};

struct importReview {
  shareRefusal refusal = shareRefusal::none;  // the file was not read, or the profiles were not
  std::vector<importedProfile> profiles;
};

// For each program of a profile, true when the file that its command line starts does not
// exist on this PC (or the command line names none).
std::vector<bool> missingPrograms(const oneTarget& target,
                                  const std::function<bool(const std::string&)>& exists);

// Reads bytes as a shared file and compares its profiles with the stored ones (by site name)
// and with what this PC runs and has installed. Refused as the file's refusal, or as notRead
// while the profile file cannot be read. Changes nothing.
importReview reviewImport(programParts& parts, std::string_view bytes);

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
