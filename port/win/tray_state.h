// What the notice code needs to know of the tray icon: a balloon on the program's own icon is
// the fallback where the system has no toast notification service.
#pragma once

#include <string>

namespace varnok::port {

// Shows a balloon on the visible tray icon; false when there is no visible icon.
bool trayBalloon(const std::wstring& title, const std::wstring& text);

// The program's icon (icon group 8, else the standard application icon), small size.
void* programIcon();

}  // namespace varnok::port
