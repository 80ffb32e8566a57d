// What the process needs from the operating system beyond sockets and files: giving freed
// heap memory back, and random bytes from the system's cryptographic generator.
#pragma once

#include <cstddef>

namespace varnok::port {

// Hands heap memory that is free again back to the operating system.
void trimHeap();

// Fills out with n bytes from the system's cryptographic generator; false when it failed.
bool systemRandom(unsigned char* out, size_t n);

}  // namespace varnok::port
