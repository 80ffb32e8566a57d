// The guard over a user's file whose content start-up could not take: a profile or settings
// file that existed but could not be opened or read (another program holding it, say), or a
// profile file whose text did not read cleanly. Such a file is never replaced until its bytes
// are safe under the first free backup name beside it ("NAME.bak", then "NAME.bak.1", ...):
// each write first tries to read it again and saves the bytes it gets there, else moves the
// file itself to that name. When neither works the write does not happen.
#pragma once

#include <optional>
#include <string>

#include "port/error.h"
#include "port/files.h"

namespace varnok {

struct fileGuard {
  bool unread = false;               // the file existed but could not be opened or read
  std::optional<std::string> bytes;  // bytes read at start that are to be saved first
  void reset() {
    unread = false;
    bytes.reset();
  }
  explicit operator bool() const { return unread || bytes.has_value(); }
};

// The guard that start-up leaves after reading a file: unread for a file that exists and could
// not be read; the bytes when keepBytes says the text did not read cleanly (an empty file
// leaves nothing to keep).
fileGuard guardAfterRead(const port::FileRead& read, bool keepBytes);

// Makes the file's earlier bytes safe before it is rewritten, as described above, and clears
// the guard once they are. An error means the file must not be written now; the guard stays,
// so the next write tries again.
Error makeFileSafe(const std::string& name, fileGuard& guard);

// The first of "NAME.bak", "NAME.bak.1", ... that does not exist; empty when all are taken.
std::string freeBackupName(const std::string& name);

// Tells the user (a notice, when notices are on) that name was not written because its earlier
// content could not be made safe; the change stays in force in memory.
void noticeFileNotSaved(const std::string& name, const std::string& why);

}  // namespace varnok
