// Sharing site profiles between PCs: reading a shared profile file, and merging its profiles
// into the store as the user chose for each one. Pure functions over records; the profile
// store applies them under its lock and writes the file.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "store/records.h"

namespace varnok {

// Why a shared file or an import is refused as a whole. Nothing changes on a refusal.
enum class shareRefusal {
  none,
  unreadable,  // not one well-formed JSON object, or a value of the wrong type anywhere
  encoding,    // not UTF-8 (after an optional byte-order mark): most likely a file saved as
               // ANSI (CP949 on Korean Windows) or as UTF-16; never read, so never stored garbled
  empty,       // no profile in it
  unnamed,     // a profile without a site name (or one of blanks only)
  duplicate,   // two profiles of the file share a site name
  choices,     // the choices do not fit the file's profiles
  changed,     // the store changed since the review: a choice no longer fits its profile
  notRead,     // the profile file could not be read since start (another program holds it),
               // so the store holds none of the user's profiles yet
};

// The code that the import endpoint writes for a refusal ("" for none).
const char* refusalCode(shareRefusal r);

struct sharedFile {
  std::vector<oneTarget> targets;  // in file order
  shareRefusal refusal = shareRefusal::none;
};

// Reads a shared file by the reading rules of the profile file: either the profile file's own
// form {"Targets":[...]} or a single profile {"SiteName":...}, in UTF-8 with or without a
// byte-order mark. A file that is not UTF-8, or a read that fails in any way, refuses the whole
// file.
sharedFile readSharedFile(std::string_view text);

// What the user chose for one imported profile.
enum class importChoice {
  add,       // a new name: append the profile
  keepMine,  // an existing name: my profile stays, the imported entries it lacks are added
  replace,   // an existing name: the imported profile takes my profile's place
  skip,      // leave this one out
};

// "add", "keep", "replace", "skip"; none for anything else.
std::optional<importChoice> parseImportChoice(std::string_view text);

// True when a profile of the store has exactly this site name.
bool hasSiteName(const OptList<oneTarget>& store, std::string_view name);

// My profile with the entries of theirs that it lacks appended: a program whose Name none of
// mine has, a service (stoppable or not) whose Name none of my services has, each in its own
// list and in their order. My entries and my lists' order stay as they are; a list of mine
// that is absent becomes present only when something is added to it.
oneTarget keepMineMerge(const oneTarget& mine, const oneTarget& theirs);

struct importCounts {
  int added = 0;
  int replaced = 0;
  int merged = 0;
  int skipped = 0;
  bool operator==(const importCounts&) const = default;
};

struct importOutcome {
  importCounts counts;
  shareRefusal refusal = shareRefusal::none;
  Error notSaved;  // the profiles changed but the profile file could not be written
};

// Applies one choice per imported profile (same order) to the store's list, in order. The
// choices are checked against the store first: add only for a name the store lacks, keep
// and replace only for a name it has, skip for either. Any misfit refuses the whole import
// and leaves the store as it was. Keep and replace act on the first profile of that name;
// replace also removes the later ones of that name, so the name is left once. An add makes an
// absent list present.
importOutcome mergeImported(OptList<oneTarget>& store, const std::vector<oneTarget>& imported,
                            const std::vector<importChoice>& choices);

}  // namespace varnok
