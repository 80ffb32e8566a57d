#include "services/task.h"

#include <exception>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/locking.h"

namespace varnok {

#ifdef _WIN32
namespace {

struct taskThread {
  std::thread thread;
  bool finished = false;  // under the list's lock
};

// Every started thread until it has been joined. Never destroyed: tasks may still run while
// the process ends, and a joinable thread must not be destroyed.
struct taskList {
  mutex mu;
  std::list<taskThread> threads VARNOK_GUARDED_BY(mu);
};

taskList& tasks() {
  static taskList* list = new taskList;
  return *list;
}

}  // namespace
#endif

namespace {

// A task's fault ends that task, never the program.
void runGuarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

Error startTask(std::function<void()> body) {
#ifndef _WIN32
  // Elsewhere detached threads are sound (and sanitizers report threads left unjoined).
  try {
    std::thread([body = std::move(body)] { runGuarded(body); }).detach();
  } catch (const std::exception& e) {
    return std::string("no thread for a task: ") + e.what();
  }
  return std::nullopt;
#else
  taskList& list = tasks();
  std::vector<std::thread> done;
  Error failed;
  {
    mutexLock lock(list.mu);
    for (auto it = list.threads.begin(); it != list.threads.end();) {
      if (it->finished) {
        done.push_back(std::move(it->thread));
        it = list.threads.erase(it);
      } else {
        ++it;
      }
    }
    auto entry = list.threads.emplace(list.threads.end());
    try {
      entry->thread = std::thread([&list, entry, body = std::move(body)] {
        runGuarded(body);
        mutexLock l(list.mu);
        entry->finished = true;
      });
    } catch (const std::exception& e) {
      list.threads.erase(entry);
      failed = std::string("no thread for a task: ") + e.what();
    }
  }
  // They have marked themselves finished, so each join waits only for the thread's return.
  for (std::thread& t : done) t.join();
  return failed;
#endif
}

}  // namespace varnok
