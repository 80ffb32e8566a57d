// Whole-file reading and atomic whole-file replacement. Paths are UTF-8; relative paths
// resolve in the current directory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "port/error.h"

namespace varnok::port {

struct FileRead {
  std::string bytes;
  bool missing = false;  // the file does not exist
  Error err;             // set when the file is missing or could not be read; a file that
                         // exists but could not be opened or read has err without missing
};

FileRead readFile(const std::string& path);

// One attempt at replaceFile. held: another program has the file (or its temporary file) open
// in a way that refuses the rename (on Windows a sharing violation, access denied or a lock
// violation), as a virus scanner, an indexer or a backup or sync tool does for a moment.
struct FileReplace {
  Error err;
  bool held = false;
};
FileReplace replaceFileOnce(const std::string& path, std::string_view bytes);

// The pauses between the attempts of replaceFile while the file is held, in milliseconds:
// eight attempts within about 1.4 s. Such programs let go within tens to a few hundred
// milliseconds; the caller holds its store's lock and the page waits for the reply meanwhile.
inline constexpr int kReplaceRetryWaitsMs[] = {20, 40, 80, 150, 250, 400, 500};

// Waits ms milliseconds before another attempt (the unit tests' layer only notes the wait).
void pauseBeforeRetry(int ms);

// Writes bytes to a temporary file beside path, flushes it to disk and renames it over path,
// so that readers (and the next start after a crash) see either the old or the new content.
// While another program holds the file, tries again after each of kReplaceRetryWaitsMs; the
// error of the last attempt when none succeeded, and the file keeps its earlier content.
inline Error replaceFile(const std::string& path, std::string_view bytes) {
  FileReplace attempt = replaceFileOnce(path, bytes);
  for (int wait : kReplaceRetryWaitsMs) {
    if (!attempt.err || !attempt.held) break;
    pauseBeforeRetry(wait);
    attempt = replaceFileOnce(path, bytes);
  }
  return attempt.err;
}

bool fileExists(const std::string& path);

// What a path names: nothing (or nothing that can be asked about), a regular file, or a
// directory. Other kinds (devices, sockets) count as nothing.
enum class PathKind { none, file, directory };
PathKind pathKind(const std::string& path);

// Renames the file from to the name to, never over an existing file. A rename needs no read
// access to the file (a reader holding it open may still prevent it).
Error moveFile(const std::string& from, const std::string& to);

// Opens the file for appending (created when missing); null on failure.
FILE* openAppend(const std::string& path);

}  // namespace varnok::port
