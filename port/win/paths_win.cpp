#include <windows.h>

#include "port/paths.h"
#include "port/win/text_win.h"

namespace varnok::port {

PathResult expandEnvironment(const std::string& text) {
  const std::wstring wide = toWide(text);
  std::wstring out(wide.size() + 1, L'\0');
  for (;;) {
    DWORD n = ExpandEnvironmentStringsW(wide.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return {"", errorText(GetLastError())};
    if (n <= out.size()) {
      out.resize(n - 1);  // n counts the closing NUL
      return {toUtf8(out), std::nullopt};
    }
    out.resize(n);
  }
}

namespace {

// The long form of an existing file or folder; nothing when it does not exist.
bool longForm(const std::wstring& path, std::wstring& out) {
  DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return false;
  out.assign(n, L'\0');
  n = GetLongPathNameW(path.c_str(), out.data(), n);
  if (n == 0 || n >= out.size()) return false;
  out.resize(n);
  return true;
}

}  // namespace

std::string longPathName(const std::string& path) {
  const std::wstring wide = toWide(path);
  // The whole path first, then ever shorter leading parts: a program's arguments, or a file
  // that is gone, leave the folders before them to convert.
  for (size_t end = wide.size(); end > 0;) {
    std::wstring head = wide.substr(0, end), converted;
    if (head.back() != L':' && longForm(head, converted))
      return toUtf8(converted + wide.substr(end));
    size_t slash = wide.find_last_of(L'\\', end - 1);
    if (slash == std::wstring::npos || slash == 0) break;
    end = slash;
  }
  return path;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const std::wstring wa = toWide(a), wb = toWide(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace varnok::port
