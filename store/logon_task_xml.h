// The definition of the logon task that starts VARNOK at logon, as the Task Scheduler's XML:
// a logon trigger for one user, the highest run level of that user, no time limit, kept
// running on batteries, one instance, the program's path quoted as the command.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

inline constexpr const char* kLogonTaskName = "VARNOK";

// program is the full path of VARNOK.exe and directory its folder; userId names the user
// ("COMPUTER\\name" or "DOMAIN\\name"). All texts UTF-8.
std::string logonTaskXml(std::string_view program, std::string_view directory,
                         std::string_view userId);

// Text made safe to stand as the content of an XML element (&, < and > escaped).
std::string xmlText(std::string_view text);

}  // namespace varnok
