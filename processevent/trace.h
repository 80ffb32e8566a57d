// The component's side of the diagnostic trace: when VARNOK_TRACE names a file, one JSON line
// per call of an export, per window that starts or stops being tracked and per report sent.
// Off (one environment lookup) when the variable is not set.
#pragma once

#include <string>

namespace processevent {

// Appends {"event":event<detail>} as one line; detail is built with field().
void trace(const char* event, const std::string& detail);

// ,"key":"value" (value is plain ASCII: numbers and request targets).
std::string field(const char* key, const std::string& value);

}  // namespace processevent
