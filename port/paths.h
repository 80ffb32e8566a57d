// Paths as Windows resolves and compares them: environment references expanded, the long
// form of 8.3 short names, and text compared ordinally ignoring letter case. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "port/system.h"

namespace varnok::port {

// text with each %NAME% of a defined environment variable replaced by its value
// (ExpandEnvironmentStringsW); a reference to an undefined variable stays as written.
PathResult expandEnvironment(const std::string& text);

// path with its longest existing leading part in long form (GetLongPathNameW); the rest, and a
// path of which nothing exists, unchanged. Separators are backslashes.
std::string longPathName(const std::string& path);

// a and b are the same text but for letter case, as Windows compares file names
// (CompareStringOrdinal with bIgnoreCase).
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace varnok::port
