// What the admin page is shown of the held-back record: each service and logon entry with the
// profiles that list it, the failures of the last hold or give-back, and whether the record's
// file reads. Its JSON form is store/json_codec.h's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/records.h"

namespace varnok {

// One change that could not be made or given back; nothing else was held back by it.
struct bootHoldFailure {
  std::string Kind;    // "service", "run" (a logon entry) or "record" (the file)
  std::string Name;    // the service's or value's name; the file's for "record"
  std::string Action;  // "hold", "restore"; "save" or "read" for the record
  std::string Error;
  bool operator==(const bootHoldFailure&) const = default;
};

struct heldServiceView {
  std::string Name;
  std::string Original;
  std::vector<std::string> Sites;  // the profiles that list it
};

struct heldRunEntryView {
  std::string Root, View, Key, Name;
  std::string Data;                // up to its first NUL
  std::vector<std::string> Sites;  // the profiles that list its program
};

// Damaged and Path are there only while the file does not read (Unread), the lists empty then.
struct bootHoldView {
  bool Unread = false;
  std::optional<bool> Damaged;      // its text is not a record, rather than held by a program
  std::optional<std::string> Path;  // the file's full path
  OptList<heldServiceView> Services = std::vector<heldServiceView>{};
  OptList<heldRunEntryView> RunEntries = std::vector<heldRunEntryView>{};
  OptList<bootHoldFailure> Failures = std::vector<bootHoldFailure>{};
};

}  // namespace varnok
