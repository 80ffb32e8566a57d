// The unit tests' Task Scheduler (see fake_logon_task.h).
#include "port/fake/fake_logon_task.h"

#include "port/logon_task.h"

namespace varnok::port {

namespace {
using Lock = recursiveLock;
FakeTaskScheduler* instance = new FakeTaskScheduler;  // never destroyed: tasks may outlive main

// The names that the Task Scheduler refuses with ERROR_INVALID_NAME.
bool validName(const std::string& name) {
  // Example: "VARNOK Update" is accepted, while "", "..", " x", "x ", "a/b", "a\\b" and "C:x" are
  // refused.
  if (name.empty() || name == "..") return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

const char* kInvalidName = "ITaskFolder: 0x8007007B (the name is not valid)";
}  // namespace

FakeTaskScheduler& fakeTaskScheduler() {
  return *instance;
}

void resetFakeTaskScheduler() {
  Lock l(instance->mu);
  instance->tasks.clear();
  instance->registerErr.reset();
  instance->deleteErr.reset();
}

Error registerLogonTask(const std::string& name, const std::string& xml) {
  Lock l(instance->mu);
  // The name check comes before registerErr, so a bad name reports kInvalidName even when a
  // failure is scripted. Registering an existing name replaces its XML.
  if (!validName(name)) return kInvalidName;
  if (instance->registerErr) return instance->registerErr;
  instance->tasks[name] = xml;
  return std::nullopt;
}

TaskDeletion deleteLogonTask(const std::string& name) {
  Lock l(instance->mu);
  if (!validName(name)) return {false, kInvalidName};
  if (instance->deleteErr) return {false, instance->deleteErr};
  // The first field is true only when a task of exactly that name was removed. Deleting an absent
  // task succeeds with it false.
  return {instance->tasks.erase(name) == 1, std::nullopt};
}

}  // namespace varnok::port
