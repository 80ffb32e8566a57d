#include <windows.h>

#include <bcrypt.h>
#include <malloc.h>

#include "port/process.h"

namespace varnok::port {

void trimHeap() {
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
}

bool systemRandom(unsigned char* out, size_t n) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace varnok::port
