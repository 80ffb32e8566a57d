// Tasks under Wine: many short tasks started from several threads as fast as a busy server
// starts its connection and registration tasks all run, and the process survives them (with
// detached MinGW threads it crashed within seconds).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "services/task.h"

namespace varnok {
namespace {

std::atomic<long> ran{0};
std::atomic<int> running{0};

TEST(WinTask, ManyShortTasksFromSeveralThreadsAllRun) {
  constexpr int kStarters = 4, kPerStarter = 2500, kMaxRunning = 64;
  ran = 0;
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([] {
      for (int i = 0; i < kPerStarter; ++i) {
        while (running.load() > kMaxRunning) std::this_thread::yield();
        ++running;
        Error failed = startTask([] {
          std::string work(100, 'a');
          --running;
          ++ran;
        });
        if (failed) --running;  // not run: the count of those that ran falls short
      }
    });
  }
  for (std::thread& t : starters) t.join();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ran.load() < kStarters * kPerStarter && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ran.load(), kStarters * kPerStarter);
}

}  // namespace
}  // namespace varnok
