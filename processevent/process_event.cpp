// ProcessEvent.dll: the process-event component that VARNOK loads at start. It is told the
// port of VARNOK's loopback server and reports browser windows to it; DestroyProcessEvent
// stops the reporting.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Diagnostic trace shared with the program: one JSON line per call when VARNOK_TRACE names a
// file.
void trace(const char* event, const std::string& detail) {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"VARNOK_TRACE", path, 1024);
  if (n == 0 || n >= 1024) return;
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fprintf(f, "{\"event\":\"%s\"%s}\n", event, detail.c_str());
    std::fclose(f);
  }
}

uintptr_t serverPort = 0;

}  // namespace

extern "C" __declspec(dllexport) uintptr_t InitProcessEvent(uintptr_t port) {
  serverPort = port;
  trace("InitProcessEvent", ",\"port\":\"" + std::to_string(port) + "\"");
  return 0;
}

extern "C" __declspec(dllexport) uintptr_t DestroyProcessEvent() {
  trace("DestroyProcessEvent", "");
  serverPort = 0;
  return 0;
}
