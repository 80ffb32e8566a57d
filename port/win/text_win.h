// UTF-8 inside the program, UTF-16 at the Windows wide-character functions.
#pragma once

#include <string>
#include <string_view>

namespace varnok::port {

std::wstring toWide(std::string_view utf8);  // invalid bytes become U+FFFD
std::string toUtf8(std::wstring_view wide);  // unpaired surrogates become U+FFFD

// The system's text for an error code (GetLastError and the like).
std::string errorText(unsigned long code);

}  // namespace varnok::port
