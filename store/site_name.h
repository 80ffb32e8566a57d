// What counts as a site name: a name that is empty once white space is trimmed from both ends
// is no name at all. Such a name is never detected in a title, and no profile is stored or
// imported under it.
#pragma once

#include <string_view>

namespace varnok {

// True when name holds nothing but white space (or nothing): the ASCII blanks and controls
// that JavaScript's trim removes and the Unicode spaces it removes too (among them U+00A0 and
// the ideographic space U+3000 that Korean input methods type), so that the page and the
// program agree on every name.
bool blankSiteName(std::string_view name);

}  // namespace varnok
