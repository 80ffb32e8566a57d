// Saving an import with the user's consent (see import.h).
#include "actions/import.h"

#include "actions/held.h"
#include "store/file_guard.h"
#include "store/target_store.h"

namespace varnok {

namespace {

// What saving an import would add to each profile it touches, judged on the store as it is
// now (a refusal when the choices do not fit it).
struct importedEntries {
  std::vector<consentItem> items;
  shareRefusal refusal = shareRefusal::none;
};

importedEntries entriesImported(profileStore& profiles, const std::vector<oneTarget>& imported,
                                const std::vector<importChoice>& choices) {
  importedEntries out;
  profileStore::importTrial trial = profiles.tryImport(imported, choices);
  out.refusal = trial.refusal;
  if (out.refusal != shareRefusal::none) return out;
  auto first = [](const OptList<oneTarget>& list, const std::string& name) -> const oneTarget* {
    if (list)
      for (const oneTarget& t : *list)
        if (t.SiteName == name) return &t;
    return nullptr;
  };
  for (size_t i = 0; i < imported.size(); ++i) {
    if (choices[i] == importChoice::skip) continue;
    const oneTarget* after = first(trial.after, imported[i].SiteName);
    if (after) out.items.push_back(addedEntries(first(trial.before, imported[i].SiteName), *after));
  }
  return out;
}

}  // namespace

importSaveOutcome saveImport(programParts& parts, const std::vector<oneTarget>& imported,
                             const std::vector<importChoice>& choices) {
  importSaveOutcome out;
  importedEntries asked = entriesImported(parts.profiles, imported, choices);
  if (asked.refusal == shareRefusal::notRead)
    noticeNotSaved(kTargetFileName, {saveState::refused, "varnok.json cannot be read"});
  out.refusal = asked.refusal;
  if (out.refusal != shareRefusal::none) return out;
  out.answer = userConsent(parts.askConsent, asked.items);
  if (out.answer != consentAnswer::allowed) return out;
  if (addsAnything(asked.items)) {
    importedEntries now = entriesImported(parts.profiles, imported, choices);
    if (now.refusal != shareRefusal::none || now.items != asked.items) {
      out.refusal = now.refusal != shareRefusal::none ? now.refusal : shareRefusal::changed;
      return out;
    }
  }
  out.saved = parts.profiles.saveImported(imported, choices);
  out.refusal = out.saved.refusal;
  if (out.refusal != shareRefusal::none) return out;
  followHeldProfiles(parts);
  return out;
}

}  // namespace varnok
