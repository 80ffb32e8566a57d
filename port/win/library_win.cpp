/*
 * Loads a library by its full path, looks up its exports, and calls three kinds of entry through
 * fixed WINAPI signatures: one taking an integer, one taking a string, and one taking nothing.
 */
#include <windows.h>

#include "port/library.h"
#include "port/win/text_win.h"

namespace varnok::port {

LoadedLibrary loadLibrary(const std::string& fullPath) {
  // The library's own dependencies resolve from its directory and the system's, never from
  // the current directory.
  HMODULE h = LoadLibraryExW(toWide(fullPath).c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // On failure the handle is null and the error holds the system's text for the last error.
  if (!h) return {nullptr, errorText(GetLastError())};
  return {h, std::nullopt};
}

ExportAddress findExport(LibraryHandle lib, const char* name) {
  // Null when the library has no export of that name.
  return reinterpret_cast<ExportAddress>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void callInitProcessEvent(ExportAddress entry, uintptr_t port) {
  using InitFn = uintptr_t(WINAPI*)(uintptr_t);
  // The entry's return value is discarded, here and in the two calls below.
  reinterpret_cast<InitFn>(entry)(port);
}

void callSetProcessEventSecret(ExportAddress entry, const std::string& secret) {
  using SetSecretFn = uintptr_t(WINAPI*)(const char*);
  // The pointer passed is valid only for the length of the call.
  reinterpret_cast<SetSecretFn>(entry)(secret.c_str());
}

void callDestroyProcessEvent(ExportAddress entry) {
  using DestroyFn = uintptr_t(WINAPI*)();
  reinterpret_cast<DestroyFn>(entry)();
}

}  // namespace varnok::port
