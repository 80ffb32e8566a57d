// The unit tests' Task Scheduler (see fake_logon_task.h).
#include "port/fake/fake_logon_task.h"

#include "port/logon_task.h"

namespace varnok::port {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
FakeTaskScheduler* instance = new FakeTaskScheduler;  // never destroyed: tasks may outlive main
}  // namespace

FakeTaskScheduler& fakeTaskScheduler() {
  return *instance;
}

void resetFakeTaskScheduler() {
  Lock l(instance->mu);
  FakeTaskScheduler fresh;
  instance->tasks = std::move(fresh.tasks);
  instance->userId = std::move(fresh.userId);
  instance->registerErr = std::move(fresh.registerErr);
  instance->deleteErr = std::move(fresh.deleteErr);
}

Error registerLogonTask(const std::string& name, const std::string& xml) {
  Lock l(instance->mu);
  if (instance->registerErr) return instance->registerErr;
  instance->tasks[name] = xml;
  return std::nullopt;
}

Error deleteLogonTask(const std::string& name) {
  Lock l(instance->mu);
  if (instance->deleteErr) return instance->deleteErr;
  if (instance->tasks.erase(name) == 0) return "the task does not exist";
  return std::nullopt;
}

UserResult currentUserId() {
  Lock l(instance->mu);
  if (!instance->userId) return {"", "no user name"};
  return {*instance->userId, std::nullopt};
}

}  // namespace varnok::port
