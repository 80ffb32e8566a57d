// Loading a library and calling the two entries of the process-event component.
#pragma once

#include <cstdint>
#include <string>

#include "port/error.h"

namespace varnok::port {

using LibraryHandle = void*;
using ExportAddress = void*;

struct LoadedLibrary {
  LibraryHandle handle = nullptr;
  Error err;
};

// Loads the library from exactly this full path (no search of other directories).
LoadedLibrary loadLibrary(const std::string& fullPath);
ExportAddress findExport(LibraryHandle lib, const char* name);

// InitProcessEvent(port), SetProcessEventSecret(secret) and DestroyProcessEvent(); their
// results are ignored. The secret goes as a NUL-terminated ASCII text.
void callInitProcessEvent(ExportAddress entry, uintptr_t port);
void callSetProcessEventSecret(ExportAddress entry, const std::string& secret);
void callDestroyProcessEvent(ExportAddress entry);

}  // namespace varnok::port
