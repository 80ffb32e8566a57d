// Export and import of site profiles. The export writes profiles in the profile file's own
// form; the import reads a shared file in two steps over the same bytes: a review of what it
// holds (names already in the store, programs whose file this PC lacks), then the save of the
// profiles with the user's choice for each.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/consent.h"
#include "actions/import.h"
#include "control/guard.h"
#include "control/inventory.h"
#include "control/plugin_launch.h"
#include "control/split_command.h"
#include "port/files.h"
#include "store/json_codec.h"
#include "store/profile_share.h"
#include "store/target_store.h"
#include "web/form.h"
#include "web/handlers.h"
#include "web/replies.h"

namespace varnok {

namespace {

bool hasField(const webForm& form, std::string_view name) {
  for (const formField& f : form)
    if (f.name == name) return true;
  return false;
}

std::string refusalReply(shareRefusal r) {
  return errorJson(refusalCode(r));
}

// This PC's view of each service that a shared profile lists, matched by Name as passes match
// it: the live service's texts, or only the file's Name when none is found. The file's own
// description is never shown for it: a file can call any service harmless.
std::vector<sharedServiceView> serviceViews(
    const OptList<Win32_Service>& entries,
    const std::unordered_map<std::string_view, const Win32_Service*>& live, const guardView& view) {
  std::vector<sharedServiceView> out;
  if (entries)
    for (const Win32_Service& entry : *entries) {
      sharedServiceView& v = out.emplace_back();
      auto found = live.find(entry.Name);
      if (found == live.end()) {
        v.Name = entry.Name;
      } else {
        const Win32_Service& s = *found->second;
        v.Found = true;
        v.Name = s.Name;
        v.Caption = s.Caption;
        v.Description = s.Description;
        v.PathName = s.PathName;
        v.AcceptStop = s.AcceptStop;
      }
      v.Why = guardReasonText(serviceEntryGuard(view, entry));
    }
  return out;
}

void review(profileStore& profiles, const webRequest& req, webReply& reply) {
  sharedFile file = readSharedFile(req.body);
  if (file.refusal != shareRefusal::none) {
    reply.body = refusalReply(file.refusal);
    return;
  }
  std::vector<bool> exists;
  {
    // Names are compared with the user's own profiles: none while the file cannot be read.
    profileCopy own = profiles.copy();
    if (!own.read) {
      reply.body = refusalReply(shareRefusal::notRead);
      return;
    }
    for (const oneTarget& t : file.targets) exists.push_back(hasSiteName(own.targets, t.SiteName));
  }
  // What this PC runs and has installed, for the marks: a failed query shows nothing found.
  std::vector<Win32_Process> processes = getCurrProcess().list;
  std::vector<Win32_Service> services = getCurrService().list;
  guardView view = judgeLive(processes, services, scopeOf(file.targets));
  std::unordered_map<std::string_view, const Win32_Service*> live;
  for (const Win32_Service& s : services) live.emplace(s.Name, &s);

  importReviewReply out;
  for (size_t i = 0; i < file.targets.size(); ++i) {
    const oneTarget& t = file.targets[i];
    sharedProfileReview& r = out.Profiles.emplace_back();
    r.Target = t;
    r.Exists = exists[i];
    r.Missing = missingPrograms(t, port::fileExists);
    if (t.Process)
      for (const Win32_Process& p : *t.Process)
        r.ProcessGuard.push_back(guardReasonText(processEntryGuard(view, p)));
    r.Service = serviceViews(t.Service, live, view);
    r.NsService = serviceViews(t.NsService, live, view);
  }
  reply.body = toJson(out);
}

void save(const webContext& ctx, const webRequest& req, const webForm& form, webReply& reply) {
  std::vector<std::string> texts;
  std::vector<importChoice> choices;
  if (decodeJson(formValue(form, "choices"), texts)) {
    reply.body = refusalReply(shareRefusal::choices);
    return;
  }
  for (const std::string& t : texts) {
    std::optional<importChoice> c = parseImportChoice(t);
    if (!c) {
      reply.body = refusalReply(shareRefusal::choices);
      return;
    }
    choices.push_back(*c);
  }
  sharedFile file = readSharedFile(req.body);
  if (file.refusal != shareRefusal::none) {
    reply.body = refusalReply(file.refusal);
    return;
  }
  importSaveOutcome out = saveImport(*ctx.parts, file.targets, choices);
  if (out.answer != consentAnswer::allowed) {
    reply.body = errorJson(out.answer == consentAnswer::busy ? "busy" : "declined");
    return;
  }
  if (out.refusal != shareRefusal::none) {
    reply.body = refusalReply(out.refusal);
    return;
  }
  const importOutcome& outcome = out.saved;
  // Saved, or changed in the running program only: the page says which.
  const importCounts& n = outcome.counts;
  reply.body = toJson(importSavedReply{outcome.notSaved ? "notSaved" : "", n.added, n.replaced,
                                       n.merged, n.skipped});
}

}  // namespace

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

void exportTargets(const webContext& ctx, const webRequest& req, webReply& reply) {
  webForm form = parseForm(req);
  targetData out;
  if (hasField(form, "siteNames")) {
    std::vector<std::string> names;
    if (decodeJson(formValue(form, "siteNames"), names)) return;
    out.Targets = ctx.profiles->makeSelectedTargetData(names);
    if (!out.Targets) out.Targets.emplace();
  } else {
    out.Targets = ctx.profiles->copy().targets;
  }
  reply.body = encodeJson(out);
}

void importTargets(const webContext& ctx, const webRequest& req, webReply& reply) {
  webForm form = parseForm(req);
  std::string step = formValue(form, "step");
  if (step == "review") {
    review(*ctx.profiles, req, reply);
  } else if (step == "save") {
    save(ctx, req, form, reply);
  }
}

}  // namespace varnok
