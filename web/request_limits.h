// How much of a request the server reads: the request line and headers together (a capture
// sends a whole profile in the query string), and a request body.
#pragma once

#include <cstddef>

namespace varnok {

inline constexpr size_t kHeaderLimit = 1048576;
inline constexpr size_t kBodyLimit = 8 * 1024 * 1024;

}  // namespace varnok
