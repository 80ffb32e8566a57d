// Which entries a change adds, and the rule of asking about them.
#include "actions/consent.h"

#include <algorithm>

namespace varnok {

namespace {

// Keeps after's order and matches by whole-record equality; an absent after adds nothing, an
// absent before makes all of after added, and a repeat in after is kept each time. E.g. before
// {a,b}, after {b,c,c} gives {c,c}.
template <typename Record>
std::vector<Record> notIn(const OptList<Record>& before, const OptList<Record>& after) {
  std::vector<Record> added;
  if (!after) return added;
  for (const Record& r : *after)
    if (!before || std::find(before->begin(), before->end(), r) == before->end())
      added.push_back(r);
  return added;
}

}  // namespace

consentItem addedEntries(const oneTarget* before, const oneTarget& after) {
  // These empty lists serve as before's lists when before is null, so every entry of after counts
  // as added.
  static const OptList<Win32_Process> noPrograms;
  static const OptList<Win32_Service> noServices;
  consentItem item;
  item.siteName = after.SiteName;
  item.programs = notIn(before ? before->Process : noPrograms, after.Process);
  item.services = notIn(before ? before->Service : noServices, after.Service);
  item.nsServices = notIn(before ? before->NsService : noServices, after.NsService);
  return item;
}

bool addsAnything(const std::vector<consentItem>& items) {
  for (const consentItem& i : items)
    if (!i.programs.empty() || !i.services.empty() || !i.nsServices.empty()) return true;
  return false;
}

consentAnswer userConsent(const consentAsker& ask, const std::vector<consentItem>& items) {
  // A change that adds nothing is allowed without asking, even with no asker; anything else with
  // no asker is declined.
  if (!addsAnything(items)) return consentAnswer::allowed;
  return ask ? ask(items) : consentAnswer::declined;
}

}  // namespace varnok
