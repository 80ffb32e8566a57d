// Taking a stored command line apart into a program path and at most one argument, so that
// it can be started without a command shell.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace varnok {

// (program, argument); either or both may be empty.
std::pair<std::string, std::string> splitCmdArgument(std::string_view commandLine);

}  // namespace varnok
