// VARNOK's record of the start types and logon entries that it holds back from Windows'
// start-up, each with the original value that it gives back: the file "varnok-held.json" beside
// "varnok.json", written whole and atomically (port::replaceFile) before every change it records.
#pragma once

#include <chrono>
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
// All or nothing: a text that is not such an object in UTF-8, has a value of another type, or
// a value that VARNOK never writes (an Original other than "auto" or "delayed-auto", a View
// other than "64" or "32", a Type other than REG_SZ or REG_EXPAND_SZ), fills in nothing and
// says why. Keys are matched as written.
Error decodeBootHold(std::string_view text, bootHoldRecord& record);

// How the record's file read at its last load. A file that exists but does not read is never
// replaced, moved or removed by a hold or a give-back, and nothing is held back or given back
// while it is so (what it holds is unknown); it is read again at every load.
enum class heldFileState {
  readable,  // read cleanly, or there is no file (nothing is held back)
  held,      // another program holds it open without read sharing (a virus scanner, a backup
             // tool): unread now, read again later as it is
  damaged,   // its text is not a record (empty, cut off, not JSON, not UTF-8, a value of another
             // type): it stays so until it is mended or the user sets it aside
};

struct bootHoldFile {
  bootHoldRecord record;
  heldFileState state = heldFileState::readable;
  std::string problem;  // why the file does not read, unless readable
  bool loaded = false;
};

// Reads the file unless it was read cleanly already; false while it exists and does not read
// (the record is then empty and unknown, and nothing may be changed).
bool loadBootHold(bootHoldFile& file);

// Writes the record whole, atomically; refused unless the file was loaded and read cleanly.
saveOutcome saveBootHold(bootHoldFile& file);

// The full path of the record's file, or of another file of this name beside it, as the user
// is shown it.
std::string bootHoldFilePath(const std::string& name = kBootHoldFileName);

// The user's way out of a damaged file: reads it again and, when it is still damaged, renames
// it to "varnok-held.json.damaged-YYYYMMDD-HHMMSS" (the time in UTC; "-2", "-3", ... after it
// when that name is taken), never over another file and never deleting it. The record is empty
// and readable from then on. The name it now has, or why it was not set aside: the file reads
// (or is gone), another program holds it, or the rename failed.
struct setAsideOutcome {
  std::string name;
  Error err;
};
setAsideOutcome setAsideBootHold(bootHoldFile& file, std::chrono::system_clock::time_point now);

}  // namespace varnok
