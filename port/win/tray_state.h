// What the notice code needs to know of the tray icon: a balloon on the program's own icon is
// the fallback where the system has no toast notification service.
#pragma once

#include <string>

namespace varnok::port {

// Shows a balloon on the tray icon; when the icon is not visible yet, the balloon waits and
// is shown as soon as it is.
void trayBalloon(const std::wstring& title, const std::wstring& text);

// The width in pixels of the icon that the tray shows (loaded for the taskbar's DPI); 0 when
// there is none.
int trayIconPixels();

}  // namespace varnok::port
