// The tray icon's menu: its rows and what choosing each one does, and the icon's double click.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnok {

struct programParts;

inline constexpr uint32_t kMenuBaseId = 0x8400;  // a row's id is this plus its position
// The row "관리페이지 열기": opens the admin page in the user's browser.
inline constexpr uint32_t kOpenPageCommandId = kMenuBaseId + 2;
// The row "종료": asks whether the plug-ins start again, then ends the program in order.
inline constexpr uint32_t kQuitCommandId = kMenuBaseId + 3;
inline constexpr uint32_t kAllStopCommandId = kMenuBaseId + 5;
inline constexpr uint32_t kAllStartCommandId = kMenuBaseId + 6;
// The row "브라우저 감시", checked while DetectWeb is on.
inline constexpr uint32_t kDetectWebCommandId = kMenuBaseId + 7;
// Not a row: what "--quit" of another start posts; ends the program in order without asking
// (whoever runs "--quit" decides about the plug-ins).
inline constexpr uint32_t kQuitNowCommandId = kMenuBaseId + 0x40;

// One row: a label and its command id; a separator has no label.
struct trayMenuRow {
  std::string label;
  uint32_t commandId = 0;
};
// The rows in order: "Quillo's VARNOK", a separator, "관리페이지 열기", "종료", a separator,
// "전체 정지", "전체 시작", "브라우저 감시".
std::vector<trayMenuRow> trayMenuRows();

// Adds the rows, in order, to the tray menu.
void buildTrayMenu();

// Before the menu shows: the check mark of "브라우저 감시" as the setting is now.
void onTrayMenuOpening();

// Runs the action of the row with this command identifier on the main thread: what waits for
// a pass or a file ("전체 정지", "전체 시작", "브라우저 감시") goes to a task of its own.
// Unknown identifiers do nothing.
void onTrayCommand(programParts& parts, uint32_t commandId);

// The action of a row, on the calling task, waiting for its pass or its settings write.
void runTrayCommand(programParts& parts, uint32_t commandId);

// The double click on the icon: opens the admin page.
void onTrayDoubleClick();

// The admin page's address: "http://127.0.0.1:" and localPort, no trailing "/".
std::string adminPageUrl();

}  // namespace varnok
