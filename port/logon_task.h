// The Task Scheduler's tasks in the root folder, registered from an XML definition and
// deleted by name. Texts are UTF-8.
//
// A task name may not begin or end with a blank, hold "\", "/" or ":", or be ".."; the
// Task Scheduler refuses such a name.
#pragma once

#include <string>

#include "port/error.h"

namespace varnok::port {

// Creates the task name, or replaces its definition, from xml. The definition's principal
// (its user, logon type and run level) is used as it stands.
Error registerLogonTask(const std::string& name, const std::string& xml);

struct TaskDeletion {
  bool existed = false;  // there was such a task, and it is gone now
  Error err;             // any failure other than a missing task
};
// Deletes the task name. No such task is no error: existed is false.
TaskDeletion deleteLogonTask(const std::string& name);

}  // namespace varnok::port
