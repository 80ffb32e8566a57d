// Replacing the settings as the page's "/saveConfig" and the tray's toggle ask: the settings'
// change, the held-back record's follow-up when BootHold switched, and the state watcher told
// (the tray icon's tooltip names a setting).
#pragma once

#include <string_view>

#include "actions/program_parts.h"
#include "store/config.h"
#include "store/file_guard.h"

namespace varnok {

// Puts record (read from text, which is written as the file's new content) in force; returns
// how the file took it (the user is told of a refused or failed save).
saveOutcome replaceSettings(programParts& parts, const varnokConfig& record, std::string_view text);

}  // namespace varnok
