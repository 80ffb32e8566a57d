// VARNOK's record of the start types and logon entries that it holds back from Windows'
// start-up, each with the original value that it gives back: the file "varnok-held.json" beside
// "varnok.json", written whole and atomically (file_guard.h) before every change it records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "store/file_guard.h"

namespace varnok {

inline constexpr const char* kBootHoldFileName = "varnok-held.json";

// A service that VARNOK set from automatic start to demand start. Original is the start type
// it had ("auto" or "delayed-auto", as port/service_config.h spells them).
struct heldService {
  std::string Name;
  std::string Original;
  bool operator==(const heldService&) const = default;
};

// A logon entry that VARNOK took out of a Run key: the value as it was, to be written back.
struct heldRunEntry {
  std::string Root;   // "HKLM", or the SID of the user under HKEY_USERS
  std::string View;   // "64" or "32"
  std::string Key;    // the key's path under Root
  std::string Name;   // the value's name
  uint32_t Type = 0;  // REG_SZ or REG_EXPAND_SZ
  std::string Data;   // the value's text as read, NULs and all
  bool operator==(const heldRunEntry&) const = default;
};

struct bootHoldRecord {
  std::vector<heldService> Services;
  std::vector<heldRunEntry> RunEntries;
  bool empty() const { return Services.empty() && RunEntries.empty(); }
  bool operator==(const bootHoldRecord&) const = default;
};

// {"Services":[{"Name","Original"}],"RunEntries":[{"Root","View","Key","Name","Type","Data"}]}
std::string encodeBootHold(const bootHoldRecord& record);
// All or nothing: a text that is not such an object, or has a value of another type, fills in
// nothing and says why. Keys are matched as written.
Error decodeBootHold(std::string_view text, bootHoldRecord& record);

// The record as loaded from its file, with the file's guard: a file that exists but could not
// be read is read again at every load and never replaced before; one that did not read cleanly
// is kept as "varnok-held.json.bak" before the first rewrite.
struct bootHoldFile {
  bootHoldRecord record;
  fileGuard guard;
  bool loaded = false;
};

// Reads the file unless it was read already; false while it exists and cannot be read (the
// record is then unknown and nothing may be changed).
bool loadBootHold(bootHoldFile& file);

// Writes the record whole, atomically; refused while the file could not be read.
saveOutcome saveBootHold(bootHoldFile& file);

}  // namespace varnok
