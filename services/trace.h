// An opt-in diagnostic trace for tests and support: when the environment variable
// VARNOK_TRACE names a file, every notice, launch and tray event appends one JSON line to it.
// Off (and free) when the variable is not set.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

namespace varnok {

using TraceField = std::pair<std::string_view, std::string_view>;

// True when the trace is on: for what is worth working out only to be traced.
bool traceOn();

// Appends {"event":kind, key:value, ...} as one line. Values are written as JSON strings.
void traceEvent(std::string_view kind, std::initializer_list<TraceField> fields);

}  // namespace varnok
