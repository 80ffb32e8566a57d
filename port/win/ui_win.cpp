#include <windows.h>

#include "port/ui.h"
#include "port/win/text_win.h"

namespace varnok::port {

int messageBox(uintptr_t owner, const std::string& text, const std::string& caption,
               uint32_t style) {
  return MessageBoxW(reinterpret_cast<HWND>(owner), toWide(text).c_str(), toWide(caption).c_str(),
                     style);
}

}  // namespace varnok::port
