// The tray icon's menu: its four rows and what choosing each one does.
#pragma once

#include <cstdint>

namespace varnok {

inline constexpr uint32_t kMenuBaseId = 0x8400;
// The row "종료": ends the program in order (see shutdownVARNOK).
inline constexpr uint32_t kQuitCommandId = kMenuBaseId + 3;

// Adds the rows, in order, to the tray menu.
void buildTrayMenu();

// Runs the action of the row with this command identifier; unknown identifiers do nothing.
void onTrayCommand(uint32_t commandId);

}  // namespace varnok
