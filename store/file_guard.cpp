// The guard over a file that could not be taken at start (see file_guard.h).
#include "store/file_guard.h"

#include "port/system.h"
#include "services/notice_texts.h"
#include "services/shell.h"
#include "store/config.h"

namespace varnok {

namespace {
constexpr int kMaxBackups = 10000;
}  // namespace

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
  for (int n = 1; n < kMaxBackups; ++n) {
    std::string candidate = base + "." + std::to_string(n);
    if (!port::fileExists(candidate)) return candidate;
  }
  return "";
}

Error makeFileSafe(const std::string& name, fileGuard& guard) {
  if (guard.unread) {
    port::FileRead again = port::readFile(name);
    if (!again.err) {
      guard.unread = false;
      if (!again.bytes.empty()) guard.bytes = std::move(again.bytes);
    } else if (again.missing) {
      guard.unread = false;  // gone meanwhile: nothing left to keep
    } else {
      // Still unreadable: the file itself goes to the backup name, which needs no read access.
      const std::string backup = freeBackupName(name);
      if (backup.empty()) return "no free backup name beside " + name;
      if (Error moved = port::moveFile(name, backup)) return *again.err + "; " + *moved;
      guard.reset();
      return std::nullopt;
    }
  }
  if (guard.bytes) {
    const std::string backup = freeBackupName(name);
    if (backup.empty()) return "no free backup name beside " + name;
    if (Error e = port::replaceFile(backup, *guard.bytes)) return e;
    guard.bytes.reset();
  }
  return std::nullopt;
}

void noticeFileNotSaved(const std::string& name, const std::string& why) {
  port::printLine(name + " not written: " + why);
  if (appConfig.UseWinNoti) {
    toastMessage(texts::kNotSavedTitle, name + texts::kNotSavedText);
  }
}

}  // namespace varnok
