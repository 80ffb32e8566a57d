/*
 * Returns free heap memory to the system, totals the blocks in use across every heap of the
 * process, and fills a buffer from the system's random generator.
 */
#include <windows.h>

#include <bcrypt.h>
#include <malloc.h>

#include <vector>

#include "port/process.h"

namespace varnok::port {

void trimHeap() {
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
}

HeapUse heapInUse() {
  HeapUse use;
  std::vector<HANDLE> heaps(16);
  for (;;) {
    // The call returns the total heap count even when the buffer is too small, so the vector grows
    // to that count and the call repeats.
    const DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (n <= heaps.size()) {
      heaps.resize(n);
      break;
    }
    heaps.resize(n);
  }
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    // Zeroed so that the walk starts at the first entry.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        use.bytes += entry.cbData;
        ++use.blocks;
      }
    }
    HeapUnlock(heap);
  }
  return use;
}

bool systemRandom(unsigned char* out, size_t n) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace varnok::port
