// Lock mistakes that the clang build must reject, one per CASE, and (CASE 0) the same locks
// used as the program uses them, which it must accept. Compiled by check.cmake only.
#include <chrono>

#include "port/locking.h"

namespace lockcheck {

struct counter {
  varnok::mutex mu;
  varnok::condition changed;
  int value VARNOK_GUARDED_BY(mu) = 0;
};

struct first {
  varnok::mutex mu;
};
first& outer();

struct second {
  varnok::mutex mu VARNOK_ACQUIRED_AFTER(outer().mu);
  int value VARNOK_GUARDED_BY(mu) = 0;
};
second& inner();

struct nested {
  varnok::recursiveMutex mu;
  int value VARNOK_GUARDED_BY(mu) = 0;
};

void bump(counter& c) VARNOK_REQUIRES(c.mu) {
  ++c.value;
}

}  // namespace lockcheck

int lockCase(lockcheck::counter& c, lockcheck::nested& n) {
#if CASE == 0
  {
    varnok::mutexLock l(c.mu);
    lockcheck::bump(c);
  }
  {
    varnok::uniqueLock l(c.mu);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (c.value == 0 && c.changed.waitUntil(c.mu, until)) {
    }
    c.changed.waitFor(c.mu, std::chrono::milliseconds(1),
                      [&c]() VARNOK_REQUIRES(c.mu) { return c.value > 0; });
    l.unlock();
    l.lock();
    ++c.value;
  }
  {
    varnok::mutexLock o(lockcheck::outer().mu);
    varnok::mutexLock i(lockcheck::inner().mu);
    ++lockcheck::inner().value;
  }
  varnok::recursiveLock r(n.mu);
  return n.value;
#elif CASE == 1  // guarded data read without its lock
  (void)n;
  return c.value;
#elif CASE == 2  // a function that requires a lock called without it
  (void)n;
  lockcheck::bump(c);
  return 0;
#elif CASE == 3  // two locks taken against their declared order
  (void)c, (void)n;
  varnok::mutexLock i(lockcheck::inner().mu);
  varnok::mutexLock o(lockcheck::outer().mu);
  return lockcheck::inner().value;
#elif CASE == 4  // guarded data touched after the lock was let go within its scope
  (void)n;
  varnok::uniqueLock l(c.mu);
  l.unlock();
  return c.value;
#elif CASE == 5  // a wait without the lock
  (void)n;
  c.changed.wait(c.mu);
  return 0;
#elif CASE == 6  // a recursive mutex's data read without it
  (void)c;
  return n.value;
#endif
}
