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

// A service of a shared profile as the page shows it: the live service's texts, or only the
// file's Name when none is found here.
sharedServiceView serviceView(const importedService& seen) {
  sharedServiceView v;
  v.Name = seen.name;
  if (seen.live) {
    v.Found = true;
    v.Name = seen.live->Name;
    v.Caption = seen.live->Caption;
    v.Description = seen.live->Description;
    v.PathName = seen.live->PathName;
    v.AcceptStop = seen.live->AcceptStop;
  }
  v.Why = guardReasonText(seen.why);
  return v;
}

void review(programParts& parts, const webRequest& req, webReply& reply) {
  importReview seen = reviewImport(parts, req.body);
  if (seen.refusal != shareRefusal::none) {
    reply.body = refusalReply(seen.refusal);
    return;
  }
  importReviewReply out;
  for (importedProfile& p : seen.profiles) {
    sharedProfileReview& r = out.Profiles.emplace_back();
    r.Target = std::move(p.target);
    r.Exists = p.exists;
    r.Missing = std::move(p.missing);
    for (guardReason why : p.processGuard) r.ProcessGuard.push_back(guardReasonText(why));
    for (const importedService& s : p.service) r.Service.push_back(serviceView(s));
    for (const importedService& s : p.nsService) r.NsService.push_back(serviceView(s));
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
    review(*ctx.parts, req, reply);
  } else if (step == "save") {
    save(ctx, req, form, reply);
  }
}

}  // namespace varnok
