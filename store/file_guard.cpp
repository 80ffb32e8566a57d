// The guard over a file that could not be taken at start, and the writes of the user's files
// (see file_guard.h).
#include "store/file_guard.h"

#include "port/system.h"
#include "services/shell.h"
#include "store/config.h"
#include "store/notice_texts.h"

namespace varnok {

namespace {
constexpr int kMaxBackups = 10000;
}  // namespace

// A failed read of a file that does not exist leaves an empty guard, so a first save simply
// creates the file; only a failure on an existing file marks it unread. Bytes are kept only after
// a successful read.
fileGuard guardAfterRead(const port::FileRead& read, bool keepBytes) {
  fileGuard guard;
  if (read.err) {
    guard.unread = !read.missing;
  } else if (keepBytes && !read.bytes.empty()) {
    guard.bytes = read.bytes;
  }
  return guard;
}

std::string freeBackupName(const std::string& name) {
  const std::string base = name + ".bak";
  if (!port::fileExists(base)) return base;
  // For "p.json" the names tried are "p.json.bak", then "p.json.bak.1" up to "p.json.bak.9999",
  // each checked in turn, so the first free one is taken even after a gap.
  for (int n = 1; n < kMaxBackups; ++n) {
    std::string candidate = base + "." + std::to_string(n);
    if (!port::fileExists(candidate)) return candidate;
  }
  return "";
}

saveOutcome saveGuarded(const std::string& name, fileGuard& guard, std::string_view bytes) {
  if (guard.unread)
    return {saveState::refused, name + " could not be read, so nothing replaces it"};
  if (guard.bytes) {
    const std::string backup = freeBackupName(name);
    if (backup.empty()) return {saveState::kept, "no free backup name beside " + name};
    if (Error e = port::replaceFile(backup, *guard.bytes)) return {saveState::kept, e};
    // The bytes are dropped only after the backup write succeeded, so a failed backup is tried
    // again by the next save.
    guard.bytes.reset();
    guard.backup = backup;
  }
  // The file itself is written only after any backup is safe, so a failed backup leaves the file
  // as it was.
  if (Error e = port::replaceFile(name, bytes)) return {saveState::kept, e};
  return {};
}

void noticeNotSaved(const std::string& name, const saveOutcome& outcome) {
  if (outcome.state == saveState::saved) return;
  port::printLine(name + " not written: " + outcome.err.value_or(""));
  if (appConfig.UseWinNoti) {
    toastMessage(texts::kNotSavedTitle,
                 name + (outcome.state == saveState::refused ? texts::kNotReadText
                                                             : texts::kNotWrittenText));
  }
}

}  // namespace varnok
