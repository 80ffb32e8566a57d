// The process-wide locks and what they guard, in a form that clang's thread-safety analysis
// checks: a mutex is a capability, the data it guards says so (VARNOK_GUARDED_BY), a function
// whose caller must hold it says so (VARNOK_REQUIRES), and mutexLock holds one for a scope.
// Clang builds compile with -Wthread-safety as an error; other compilers ignore the marks.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VARNOK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VARNOK_THREAD_ANNOTATION(x)
#endif

#define VARNOK_CAPABILITY(x) VARNOK_THREAD_ANNOTATION(capability(x))
#define VARNOK_SCOPED_CAPABILITY VARNOK_THREAD_ANNOTATION(scoped_lockable)
#define VARNOK_GUARDED_BY(x) VARNOK_THREAD_ANNOTATION(guarded_by(x))
#define VARNOK_REQUIRES(...) VARNOK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VARNOK_EXCLUDES(...) VARNOK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VARNOK_ACQUIRE(...) VARNOK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VARNOK_RELEASE(...) VARNOK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VARNOK_ACQUIRED_BEFORE(...) VARNOK_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define VARNOK_ACQUIRED_AFTER(...) VARNOK_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define VARNOK_RETURN_CAPABILITY(x) VARNOK_THREAD_ANNOTATION(lock_returned(x))
#define VARNOK_NO_THREAD_SAFETY_ANALYSIS VARNOK_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace varnok {

// std::mutex as a capability.
class VARNOK_CAPABILITY("mutex") mutex {
 public:
  void lock() VARNOK_ACQUIRE() { m_.lock(); }
  void unlock() VARNOK_RELEASE() { m_.unlock(); }
  bool try_lock() VARNOK_THREAD_ANNOTATION(try_acquire_capability(true)) { return m_.try_lock(); }

 private:
  std::mutex m_;
};

// Holds a mutex from its construction to the end of its scope.
class VARNOK_SCOPED_CAPABILITY mutexLock {
 public:
  explicit mutexLock(mutex& m) VARNOK_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~mutexLock() VARNOK_RELEASE() { m_.unlock(); }
  mutexLock(const mutexLock&) = delete;
  mutexLock& operator=(const mutexLock&) = delete;

 private:
  mutex& m_;
};

}  // namespace varnok
