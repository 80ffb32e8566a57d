// The Task Scheduler's tasks in the root folder, registered from an XML definition, and the
// name of the user the program runs as. Texts are UTF-8.
#pragma once

#include <string>

#include "port/error.h"

namespace varnok::port {

// Creates the task name, or replaces its definition, from xml.
Error registerLogonTask(const std::string& name, const std::string& xml);

// Deletes the task name; an error also when there is no such task.
Error deleteLogonTask(const std::string& name);

struct UserResult {
  std::string userId;  // "COMPUTER\\name" or "DOMAIN\\name"
  Error err;
};
UserResult currentUserId();

}  // namespace varnok::port
