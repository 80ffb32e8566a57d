#include "store/profile_share.h"

#include <set>
#include <string>

#include "store/json_codec.h"
#include "store/site_name.h"

namespace varnok {

namespace {

bool isBare(const oneTarget& t) {
  return t.SiteName.empty() && !t.Process && !t.Service && !t.NsService;
}

// The file's own refusals: a profile without a name, or a name given twice.
shareRefusal checkNames(const std::vector<oneTarget>& targets) {
  std::set<std::string_view> seen;
  for (const oneTarget& t : targets) {
    if (blankSiteName(t.SiteName)) return shareRefusal::unnamed;
    if (!seen.insert(t.SiteName).second) return shareRefusal::duplicate;
  }
  return shareRefusal::none;
}

template <typename Record>
void appendMissing(OptList<Record>& into, const OptList<Record>& from,
                   std::set<std::string>& names) {
  if (!from) return;
  for (const Record& r : *from) {
    if (!names.insert(r.Name).second) continue;
    if (!into) into.emplace();
    into->push_back(r);
  }
}

template <typename Record>
void addNames(std::set<std::string>& names, const OptList<Record>& list) {
  if (list)
    for (const Record& r : *list) names.insert(r.Name);
}

}  // namespace

const char* refusalCode(shareRefusal r) {
  switch (r) {
    case shareRefusal::none:
      return "";
    case shareRefusal::unreadable:
      return "unreadable";
    case shareRefusal::encoding:
      return "encoding";
    case shareRefusal::empty:
      return "empty";
    case shareRefusal::unnamed:
      return "unnamed";
    case shareRefusal::duplicate:
      return "duplicate";
    case shareRefusal::choices:
      return "choices";
    case shareRefusal::changed:
      return "changed";
    case shareRefusal::notRead:
      return "notRead";
  }
  return "unreadable";
}

sharedFile readSharedFile(std::string_view text) {
  sharedFile file;
  // Notepad writes a byte-order mark before UTF-8 when asked for "UTF-8 (BOM)".
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  if (!validUtf8(text)) {
    file.refusal = shareRefusal::encoding;
    return file;
  }
  targetData whole;
  if (decodeJson(text, whole)) {
    file.refusal = shareRefusal::unreadable;
    return file;
  }
  if (whole.Targets) {
    file.targets = std::move(*whole.Targets);
  } else {
    oneTarget one;
    if (decodeJson(text, one)) {
      file.refusal = shareRefusal::unreadable;
      return file;
    }
    if (!isBare(one)) file.targets.push_back(std::move(one));
  }
  if (file.targets.empty()) {
    file.refusal = shareRefusal::empty;
  } else {
    file.refusal = checkNames(file.targets);
  }
  if (file.refusal != shareRefusal::none) file.targets.clear();
  return file;
}

std::optional<importChoice> parseImportChoice(std::string_view text) {
  if (text == "add") return importChoice::add;
  if (text == "keep") return importChoice::keepMine;
  if (text == "replace") return importChoice::replace;
  if (text == "skip") return importChoice::skip;
  return std::nullopt;
}

bool hasSiteName(const OptList<oneTarget>& store, std::string_view name) {
  if (store)
    for (const oneTarget& t : *store)
      if (t.SiteName == name) return true;
  return false;
}

oneTarget keepMineMerge(const oneTarget& mine, const oneTarget& theirs) {
  oneTarget merged = mine;
  std::set<std::string> programs;
  addNames(programs, mine.Process);
  appendMissing(merged.Process, theirs.Process, programs);
  std::set<std::string> services;
  addNames(services, mine.Service);
  addNames(services, mine.NsService);
  appendMissing(merged.Service, theirs.Service, services);
  appendMissing(merged.NsService, theirs.NsService, services);
  return merged;
}

importOutcome mergeImported(OptList<oneTarget>& store, const std::vector<oneTarget>& imported,
                            const std::vector<importChoice>& choices) {
  importOutcome out;
  if (choices.size() != imported.size()) {
    out.refusal = shareRefusal::choices;
    return out;
  }
  if ((out.refusal = checkNames(imported)) != shareRefusal::none) return out;
  for (size_t i = 0; i < imported.size(); ++i) {
    const bool exists = hasSiteName(store, imported[i].SiteName);
    const importChoice c = choices[i];
    if ((c == importChoice::add && exists) ||
        ((c == importChoice::keepMine || c == importChoice::replace) && !exists)) {
      out.refusal = shareRefusal::changed;
      return out;
    }
  }
  for (size_t i = 0; i < imported.size(); ++i) {
    const oneTarget& theirs = imported[i];
    switch (choices[i]) {
      case importChoice::skip:
        ++out.counts.skipped;
        break;
      case importChoice::add:
        if (!store) store.emplace();
        store->push_back(theirs);
        ++out.counts.added;
        break;
      case importChoice::keepMine:
        for (oneTarget& t : *store) {
          if (t.SiteName != theirs.SiteName) continue;
          t = keepMineMerge(t, theirs);
          break;
        }
        ++out.counts.merged;
        break;
      case importChoice::replace: {
        std::vector<oneTarget> kept;
        bool placed = false;
        for (oneTarget& t : *store) {
          if (t.SiteName != theirs.SiteName) {
            kept.push_back(std::move(t));
          } else if (!placed) {
            kept.push_back(theirs);
            placed = true;
          }
        }
        *store = std::move(kept);
        ++out.counts.replaced;
        break;
      }
    }
  }
  return out;
}

}  // namespace varnok
