#include <windows.h>

#include <string>

#include "port/win/text_win.h"
#include "port/windows.h"

namespace varnok::port {

std::string windowTitle(uint32_t hwnd) {
  // The handle arrives as the 32-bit number the process-event component reported.
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd));
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return "";
  // One spare place tells a whole title from one cut short because it grew in between.
  std::wstring text(static_cast<size_t>(length) + 2, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    int capacity = static_cast<int>(text.size());
    int got = GetWindowTextW(window, text.data(), capacity);
    if (got <= 0) return "";
    if (got < capacity - 1 || attempt == 3) {
      text.resize(static_cast<size_t>(got));
      break;
    }
    text.assign(text.size() * 2, L'\0');
  }
  return toUtf8(text);
}

}  // namespace varnok::port
