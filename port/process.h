// What the process needs from the operating system beyond sockets and files: giving freed
// heap memory back, how much heap it uses, and random bytes from the system's cryptographic
// generator.
#pragma once

#include <cstddef>

namespace varnok::port {

// Hands heap memory that is free again back to the operating system.
void trimHeap();

// The heap memory the process has in use: the bytes of its allocated blocks over all its
// heaps, and how many blocks. For diagnostics: it walks every heap, so it is not cheap.
struct HeapUse {
  size_t bytes = 0;
  size_t blocks = 0;
};
HeapUse heapInUse();

// Fills out with n bytes from the system's cryptographic generator; false when it failed.
bool systemRandom(unsigned char* out, size_t n);

}  // namespace varnok::port
