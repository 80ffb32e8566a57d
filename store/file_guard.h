// The guard over a user's file whose content start-up could not take, and the one way the
// profile and settings files are written. A file that existed but could not be opened or read
// (another program holding it without read sharing) was never loaded: it is read again before
// every write and whenever its content is asked for, and loaded once it can be read; until
// then no write replaces it. A profile file whose text did not read cleanly is kept under the
// first free backup name beside it ("NAME.bak", then "NAME.bak.1", ...) before its first
// rewrite.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "port/error.h"
#include "port/files.h"

namespace varnok {

struct fileGuard {
  bool unread = false;               // the file existed but could not be opened or read
  std::optional<std::string> bytes;  // bytes read at start that are to be saved first
  std::string backup;                // where those bytes were saved, once they were
  void reset() {
    unread = false;
    bytes.reset();
    backup.clear();
  }
  explicit operator bool() const { return unread || bytes.has_value(); }
};

// The guard that start-up leaves after reading a file: unread for a file that exists and could
// not be read; the bytes when keepBytes says the text did not read cleanly (an empty file
// leaves nothing to keep).
fileGuard guardAfterRead(const port::FileRead& read, bool keepBytes);

// True when a read of a guarded file found it readable again (or gone), so that its content
// can be loaded now; false while another program still keeps it from being read.
inline bool readableAgain(const port::FileRead& read) {
  return !read.err || read.missing;
}

// What became of a change to one of the user's files.
enum class saveState {
  saved,    // the file holds the change
  kept,     // the change is in force in memory, but the file could not be written: it keeps
            // its earlier content until a later save writes the whole of it
  refused,  // the file could not be read, so the change was not made: it would have been
            // made to content that was never loaded, and its write would have replaced the
            // user's own
};

struct saveOutcome {
  saveState state = saveState::saved;
  Error err;  // what went wrong, unless saved
};

// Writes bytes as the file name, for a guard that is not unread (refused otherwise): first a
// guard's bytes to the first free backup name, which the guard then names, then the file
// through port::replaceFile, which tries again for a moment while another program holds it.
// Kept when either write fails; the guard keeps its bytes until they are safe.
saveOutcome saveGuarded(const std::string& name, fileGuard& guard, std::string_view bytes);

// The first of "NAME.bak", "NAME.bak.1", ... that does not exist; empty when all are taken.
std::string freeBackupName(const std::string& name);

// Tells the user that name does not hold a change (the "저장 안내" notice, when notices are
// on) and why: not written, the change in force until the program ends; or not read, nothing
// changed. Nothing for a saved change.
void noticeNotSaved(const std::string& name, const saveOutcome& outcome);

}  // namespace varnok
