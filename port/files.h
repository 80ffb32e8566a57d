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

// Writes bytes to a temporary file beside path, flushes it to disk and renames it over path,
// so that readers (and the next start after a crash) see either the old or the new content.
Error replaceFile(const std::string& path, std::string_view bytes);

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
