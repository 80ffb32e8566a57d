// The process-wide locks and what they guard, in a form that clang's thread-safety analysis
// checks: a mutex is a capability, the data it guards says so (VARNOK_GUARDED_BY), a function
// whose caller must hold it says so (VARNOK_REQUIRES), and mutexLock holds one for a scope.
// Plain C++ with no system calls, so that every layer, the operating-system layer and the
// process-event component included, marks its locks the same way. Clang builds compile with
// -Wthread-safety as an error; other compilers ignore the marks.
// VARNOK_ACQUIRED_BEFORE/AFTER declare the order in which two locks may be held together.
#pragma once

#include <chrono>
#include <condition_variable>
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
#define VARNOK_NO_THREAD_SAFETY_ANALYSIS VARNOK_THREAD_ANNOTATION(no_thread_safety_analysis)
#define VARNOK_ACQUIRED_BEFORE(...) VARNOK_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define VARNOK_ACQUIRED_AFTER(...) VARNOK_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define VARNOK_RETURN_CAPABILITY(x) VARNOK_THREAD_ANNOTATION(lock_returned(x))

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

// std::recursive_mutex as a capability, for state whose operations may call one another while
// holding it. The analysis does not count nested holds: a function that takes it again while
// its caller holds it must not say VARNOK_EXCLUDES.
class VARNOK_CAPABILITY("mutex") recursiveMutex {
 public:
  void lock() VARNOK_ACQUIRE() { m_.lock(); }
  void unlock() VARNOK_RELEASE() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// Holds a recursiveMutex from its construction to the end of its scope.
class VARNOK_SCOPED_CAPABILITY recursiveLock {
 public:
  explicit recursiveLock(recursiveMutex& m) VARNOK_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~recursiveLock() VARNOK_RELEASE() { m_.unlock(); }
  recursiveLock(const recursiveLock&) = delete;
  recursiveLock& operator=(const recursiveLock&) = delete;

 private:
  recursiveMutex& m_;
};

// Holds a mutex for a scope like mutexLock, and can let it go and take it again within the
// scope (around work done without it); the end of the scope lets it go if held.
class VARNOK_SCOPED_CAPABILITY uniqueLock {
 public:
  explicit uniqueLock(mutex& m) VARNOK_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~uniqueLock() VARNOK_RELEASE() {
    if (held_) m_.unlock();
  }
  void lock() VARNOK_ACQUIRE() {
    m_.lock();
    held_ = true;
  }
  void unlock() VARNOK_RELEASE() {
    held_ = false;
    m_.unlock();
  }
  uniqueLock(const uniqueLock&) = delete;
  uniqueLock& operator=(const uniqueLock&) = delete;

 private:
  mutex& m_;
  bool held_ = true;
};

// A condition variable for a varnok::mutex or recursiveMutex. The waiting thread holds the mutex
// when it calls and again when the call returns, so the analysis sees it held throughout and checks
// what the caller tests between waits: wait in a loop over the condition (a wait may also end
// without a notification).
// A recursiveMutex may be waited on only when held once.
class condition {
 public:
  template <class Mutex>
  void wait(Mutex& m) VARNOK_REQUIRES(m) {
    cv_.wait(m);
  }
  // False once the time has passed.
  template <class Mutex, class Clock, class Duration>
  bool waitUntil(Mutex& m, const std::chrono::time_point<Clock, Duration>& until)
      VARNOK_REQUIRES(m) {
    return cv_.wait_until(m, until) == std::cv_status::no_timeout;
  }
  // Waits until done() holds or the time has passed, and returns what done() says then. done
  // runs with m held (a lambda says so: []() VARNOK_REQUIRES(m) {...}); the analysis checks
  // the caller and done, not this loop, which cannot name the lambda's capability.
  template <class Mutex, class Clock, class Duration, class Done>
  bool waitUntil(Mutex& m, const std::chrono::time_point<Clock, Duration>& until, Done done)
      VARNOK_REQUIRES(m) VARNOK_NO_THREAD_SAFETY_ANALYSIS {
    while (!done())
      if (!waitUntil(m, until)) return done();
    return true;
  }
  template <class Mutex, class Rep, class Period, class Done>
  bool waitFor(Mutex& m, const std::chrono::duration<Rep, Period>& bound, Done done)
      VARNOK_REQUIRES(m) VARNOK_NO_THREAD_SAFETY_ANALYSIS {
    return waitUntil(m, std::chrono::steady_clock::now() + bound, done);
  }
  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace varnok
