/*
 * Exercises workerPool built from {thread bound, queue bound, idle time}: growth up to the bound,
 * queueing and refusal past it, ending idle threads, surviving throwing jobs, posting order, and
 * what destruction does to running and queued jobs. Blocking jobs are held on a shared future or
 * promise, and counters are atomics, so the test thread can watch progress by polling.
 */
#include "services/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnok {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms for up to 500 tries, about five seconds, then checks once more, so a slow
// machine does not fail the test.
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

TEST(WorkerPool, GrowsToItsBoundQueuesTheRestAndEndsItsThreadsWhenIdle) {
  workerPool pool({3, 2, 200ms});
  EXPECT_EQ(pool.threads(), 0u);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0}, done{0};
  auto blocking = [&] {
    ++started;
    released.wait();
    ++done;
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.post(blocking));
  ASSERT_TRUE(eventually([&] { return started == 3; }));
  EXPECT_EQ(pool.threads(), 3u);
  // Every thread is busy: two more wait in the queue, and a third is refused.
  EXPECT_TRUE(pool.post(blocking));
  EXPECT_TRUE(pool.post(blocking));
  // Three running and two queued fill both bounds, so this post returns false.
  EXPECT_FALSE(pool.post(blocking));
  // The pause shows that queued jobs stay queued and no fourth thread starts while all three are
  // blocked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, 3);
  EXPECT_EQ(pool.threads(), 3u);
  release.set_value();
  // Five, not six: the refused job never ran.
  ASSERT_TRUE(eventually([&] { return done == 5; }));
  // Idle for longer than its while: no thread left, and a new job starts one again.
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  std::promise<std::thread::id> ran;
  EXPECT_TRUE(pool.post([&] { ran.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST(WorkerPool, AFailingJobEndsOnlyItself) {
  workerPool pool({1, 16, 1000ms});
  std::atomic<int> after{0};
  // A thrown non-standard value is also contained, and the single thread stays alive to run the
  // next job.
  EXPECT_TRUE(pool.post([] { throw std::runtime_error("job failed"); }));
  EXPECT_TRUE(pool.post([] { throw 7; }));
  EXPECT_TRUE(pool.post([&] { ++after; }));
  EXPECT_TRUE(eventually([&] { return after == 1; }));
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(WorkerPool, JobsOfOneThreadRunInTheOrderPosted) {
  workerPool pool({1, 100, 1000ms});
  std::vector<int> order;
  std::promise<void> last;
  // order is not locked; only the one pool thread writes it, and it is read after last is set.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pool.post([&order, i] { order.push_back(i); }));
  ASSERT_TRUE(pool.post([&] { last.set_value(); }));
  last.get_future().wait();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkerPool, GoingAwayWaitsForTheRunningJobAndDropsTheQueued) {
  std::atomic<bool> finished{false};
  std::atomic<int> queuedRan{0};
  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> watch = dropped;
  {
    workerPool pool({1, 16, 1000ms});
    std::promise<void> entered;
    pool.post([&] {
      entered.set_value();
      std::this_thread::sleep_for(200ms);
      finished = true;
    });
    // The job holds the only other owner of dropped, so watch expiring shows the queued job was
    // destroyed without running.
    pool.post([&, dropped] { ++queuedRan; });
    dropped.reset();
    // Waiting here makes the pool go away while the first job is still running.
    entered.get_future().wait();
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(queuedRan, 0);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace varnok
