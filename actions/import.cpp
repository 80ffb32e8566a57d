// Saving an import with the user's consent (see import.h).
#include "actions/import.h"

#include <string_view>
#include <unordered_map>

#include "actions/held.h"
#include "control/inventory.h"
#include "control/plugin_launch.h"
#include "control/split_command.h"
#include "port/files.h"
#include "store/file_guard.h"
#include "store/target_store.h"

namespace varnok {

namespace {

std::vector<importedService> servicesSeen(
    const OptList<Win32_Service>& entries,
    const std::unordered_map<std::string_view, const Win32_Service*>& live, const guardView& view) {
  std::vector<importedService> out;
  if (entries)
    for (const Win32_Service& entry : *entries) {
      importedService& v = out.emplace_back();
      v.name = entry.Name;
      if (auto found = live.find(entry.Name); found != live.end()) v.live = *found->second;
      v.why = serviceEntryGuard(view, entry);
    }
  return out;
}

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

std::vector<bool> missingPrograms(const oneTarget& target,
                                  const std::function<bool(const std::string&)>& exists) {
  std::vector<bool> missing;
  if (target.Process)
    for (const Win32_Process& p : *target.Process) {
      // Missing when the start pass could not start it: neither the split program nor the
      // program that the whole command line names is a file here.
      std::string program = splitCmdArgument(p.CommandLine).first;
      bool found =
          (!program.empty() && exists(program)) || !commandLineProgram(p.CommandLine).empty();
      missing.push_back(!found);
    }
  return missing;
}

importReview reviewImport(programParts& parts, std::string_view bytes) {
  importReview out;
  sharedFile file = readSharedFile(bytes);
  if (file.refusal != shareRefusal::none) {
    out.refusal = file.refusal;
    return out;
  }
  // Names are compared with the user's own profiles: none while the file cannot be read.
  profileCopy own = parts.profiles.copy();
  if (!own.read) {
    out.refusal = shareRefusal::notRead;
    return out;
  }
  // What this PC runs and has installed, for the marks: a failed query shows nothing found.
  std::vector<Win32_Process> processes = getCurrProcess().list;
  std::vector<Win32_Service> services = getCurrService().list;
  guardView view = judgeLive(processes, services, scopeOf(file.targets));
  std::unordered_map<std::string_view, const Win32_Service*> live;
  for (const Win32_Service& s : services) live.emplace(s.Name, &s);
  for (oneTarget& t : file.targets) {
    importedProfile& r = out.profiles.emplace_back();
    r.exists = hasSiteName(own.targets, t.SiteName);
    r.missing = missingPrograms(t, port::fileExists);
    if (t.Process)
      for (const Win32_Process& p : *t.Process)
        r.processGuard.push_back(processEntryGuard(view, p));
    r.service = servicesSeen(t.Service, live, view);
    r.nsService = servicesSeen(t.NsService, live, view);
    r.target = std::move(t);
  }
  return out;
}

}  // namespace varnok
