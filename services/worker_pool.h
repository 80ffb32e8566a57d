// A queue of jobs and the threads that run them: a thread is started when a job arrives and no
// thread is free, up to a bound, and ends after a while without work, so an idle pool holds
// no thread. A job's exception ends that job only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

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
  bool post(std::function<void()> job);

  // The threads that have not ended yet.
  size_t threads();

 private:
  void work(std::list<std::thread>::iterator self);

  const workerLimits limits_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;
  std::vector<std::thread> ended_;  // returned, not yet joined
  size_t busy_ = 0;                 // threads running a job
  bool stopping_ = false;
};

}  // namespace varnok
