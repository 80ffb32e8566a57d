#include "services/worker_pool.h"

#include <exception>
#include <utility>

namespace varnok {

workerPool::workerPool(workerLimits limits) : limits_(limits) {}

workerPool::~workerPool() {
  std::list<std::thread> running;
  std::vector<std::thread> ended;
  {
    mutexLock lock(mu_);
    stopping_ = true;
    queue_.clear();
    ready_.notifyAll();
  }
  // The threads take themselves off the list as they end; wait until all have.
  for (;;) {
    std::thread t;
    {
      mutexLock lock(mu_);
      if (!ended_.empty()) {
        t = std::move(ended_.back());
        ended_.pop_back();
      } else if (threads_.empty()) {
        break;
      }
    }
    if (t.joinable()) {
      t.join();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

bool workerPool::post(std::function<void()> job) {
  std::vector<std::thread> ended;
  bool posted = true;
  {
    mutexLock lock(mu_);
    ended.swap(ended_);
    // Threads that are not running a job take the first queued ones.
    const size_t unoccupied = threads_.size() - busy_;
    const size_t unserved = queue_.size() >= unoccupied ? queue_.size() - unoccupied : 0;
    if (stopping_) {
      posted = false;
    } else if (queue_.size() >= unoccupied && threads_.size() < limits_.maxThreads) {
      auto self = threads_.emplace(threads_.end());
      try {
        *self = std::thread([this, self] { work(self); });
      } catch (const std::exception&) {
        threads_.erase(self);
      }
      // With no thread at all the job would never run.
      posted = !threads_.empty() && unserved < limits_.maxQueued;
    } else {
      posted = unserved < limits_.maxQueued;
    }
    if (posted) {
      queue_.push_back(std::move(job));
      ready_.notifyOne();
    }
  }
  // Each of them has returned from work, so the join does not wait.
  for (std::thread& t : ended) t.join();
  return posted;
}

size_t workerPool::threads() {
  mutexLock lock(mu_);
  return threads_.size();
}

void workerPool::work(std::list<std::thread>::iterator self) {
  uniqueLock lock(mu_);
  for (;;) {
    const auto idleUntil = std::chrono::steady_clock::now() + limits_.idle;
    while (queue_.empty() && !stopping_)
      if (!ready_.waitUntil(mu_, idleUntil)) break;
    if (stopping_ || queue_.empty()) break;  // stopped, or idle for a whole while
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
    --busy_;
  }
#ifndef _WIN32
  // A thread that ends for want of work in a pool that lives for the whole run would never
  // be joined (sanitizers report such threads at exit); elsewhere than on Windows, where
  // detached threads are sound, it lets itself go. It touches nothing of the pool after the
  // lock is given up.
  if (!stopping_) {
    self->detach();
    threads_.erase(self);
    return;
  }
#endif
  ended_.push_back(std::move(*self));
  threads_.erase(self);
}

}  // namespace varnok
