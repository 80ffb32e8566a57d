/*
 * Heap trimming, heap use and random bytes for the host build, through glibc's malloc calls and
 * getrandom.
 */
#include <malloc.h>
#include <sys/random.h>

#include <cerrno>

#include "port/process.h"

namespace varnok::port {

void trimHeap() {
  malloc_trim(0);
}

HeapUse heapInUse() {
  struct mallinfo2 info = mallinfo2();
  // Bytes of allocated chunks plus bytes of separately mapped blocks.
  return {info.uordblks + info.hblkhd, 0};
}

bool systemRandom(unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace varnok::port
