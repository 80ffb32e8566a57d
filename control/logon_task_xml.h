// The logon task that starts VARNOK at one user's logon: its name, one per user, and its
// definition as the Task Scheduler's XML: a logon trigger for that user, the user's highest
// run level, no time limit, kept running on batteries, one instance, the program's path
// quoted as the command.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// "VARNOK (S-1-5-21-…)" for the user whose SID is sid: each user's setting has a task of its
// own and never replaces or deletes another user's. A SID's text holds none of the characters
// that a task name may not hold.
std::string logonTaskName(std::string_view sid);

// program is the full path of the executable and directory its folder; sid is the user's SID
// ("S-1-5-21-…"): the task starts at that user's logon and runs as that user. author is the
// name the Task Scheduler shows as the task's author (the SID when empty). All texts UTF-8.
std::string logonTaskXml(std::string_view program, std::string_view directory, std::string_view sid,
                         std::string_view author);

// Text made safe to stand as the content of an XML element (&, < and > escaped).
std::string xmlText(std::string_view text);

}  // namespace varnok
