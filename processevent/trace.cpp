#include "processevent/trace.h"

#include <windows.h>

namespace processevent {

void trace(const char* event, const std::string& detail) {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"VARNOK_TRACE", path, 1024);
  if (n == 0 || n >= 1024) return;
  // Each line is one appending write, so lines of several threads and of the program do not
  // mix.
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string line = std::string("{\"event\":\"") + event + "\"" + detail + "}\n";
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

std::string field(const char* key, const std::string& value) {
  return std::string(",\"") + key + "\":\"" + value + "\"";
}

}  // namespace processevent
