// A queue of jobs and the threads that run them: a thread is started when a job arrives and no
// thread is free, up to a bound, and ends after a while without work, so an idle pool holds
// no thread. A job's exception ends that job only.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>
#include <vector>

#include "services/locking.h"

namespace varnok {

struct workerLimits {
  size_t maxThreads = 4;
  size_t maxQueued = 1024;  // jobs waiting with every thread busy; more are refused
  std::chrono::milliseconds idle{5000};
};

class workerPool {
 public:
  explicit workerPool(workerLimits limits);
  // Drops the jobs still queued and waits for the running ones.
  ~workerPool();
  workerPool(const workerPool&) = delete;
  workerPool& operator=(const workerPool&) = delete;

  // Queues job; false (the job dropped) when the queue is full or no thread could run it.
  bool post(std::function<void()> job) VARNOK_EXCLUDES(mu_);

  // The threads that have not ended yet.
  size_t threads() VARNOK_EXCLUDES(mu_);

 private:
  void work(std::list<std::thread>::iterator self) VARNOK_EXCLUDES(mu_);

  const workerLimits limits_;
  mutex mu_;
  condition ready_;
  std::deque<std::function<void()>> queue_ VARNOK_GUARDED_BY(mu_);
  std::list<std::thread> threads_ VARNOK_GUARDED_BY(mu_);
  std::vector<std::thread> ended_ VARNOK_GUARDED_BY(mu_);  // returned, not yet joined
  size_t busy_ VARNOK_GUARDED_BY(mu_) = 0;                 // threads running a job
  bool stopping_ VARNOK_GUARDED_BY(mu_) = false;
};

}  // namespace varnok
