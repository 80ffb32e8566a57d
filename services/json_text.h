// A text as a JSON string literal: non-ASCII as raw UTF-8, the usual escapes, and \u003c
// \u003e \u0026 \u2028 \u2029 so that the text is safe inside a page; bytes that are not
// valid UTF-8 become \ufffd. The profile file, the API and the trace all write strings so.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// Appends s to out as a JSON string literal, with its quotes.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace varnok
