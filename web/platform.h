// The two things the server needs from the operating system beyond sockets and files.
#pragma once

#include <cstddef>

namespace varnok {

// Hands heap memory that is free again back to the operating system.
void trimHeap();

// Fills out with n bytes from the system's cryptographic generator; false when it failed.
bool systemRandom(unsigned char* out, size_t n);

}  // namespace varnok
