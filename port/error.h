// Error: the failure of an operation, travelling as a value beside its result.
// Empty means success; otherwise it holds a short text saying what went wrong.
#pragma once

#include <optional>
#include <string>

namespace varnok {

using Error = std::optional<std::string>;

}  // namespace varnok
