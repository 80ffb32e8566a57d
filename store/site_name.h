// What counts as a site name: a name that is empty once white space is trimmed from both ends
// is no name at all. Such a name is never detected in a title, and no profile is stored or
// imported under it.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// True when name holds nothing but white space (or nothing): the ASCII blanks and controls
// that JavaScript's trim removes and the Unicode spaces it removes too (among them U+00A0 and
// the ideographic space U+3000 that Korean input methods type), so that the page and the
// program agree on every name.
bool blankSiteName(std::string_view name);

// Site names are UTF-8 everywhere: in the store, in every reply, and as the page sends them back
// (percent-encoded UTF-8 of exactly the text it was given), so that a name is matched byte for
// byte. True when text is well-formed UTF-8: no over-long form, no surrogate, nothing above
// U+10FFFF, nothing cut off.
bool validUtf8(std::string_view text);

// The name with every ill-formed sequence replaced by U+FFFD, one per maximal subpart, exactly
// as the JSON writer writes it: what the page shows and sends back for a name read from an
// older or hand-edited profile file. A well-formed name comes back unchanged.
std::string validSiteName(std::string_view name);

}  // namespace varnok
