// Building a Windows command line from a program and its arguments, quoted so that the C
// runtime's argument parser gives back exactly the same elements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// One element: "" for empty text; enclosed in quotes when it holds a blank or a tab; a quote
// is preceded by a backslash, and backslashes before a quote or the closing quote are doubled.
std::string quoteArgument(std::string_view element);

// The program followed by each argument, each quoted, separated by single blanks.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace varnok
