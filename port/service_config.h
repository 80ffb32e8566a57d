// What the service control manager has configured for a service, and the change of its start
// type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "port/error.h"

namespace varnok::port {

// The command line of the service's program as configured (quotes and switches included);
// none when the service cannot be opened or queried.
std::optional<std::string> serviceBinaryPath(const std::string& serviceName);

// A service's start type as the manager keeps it: SERVICE_BOOT_START, SERVICE_SYSTEM_START,
// SERVICE_AUTO_START (with or without its delayed-start flag), SERVICE_DEMAND_START,
// SERVICE_DISABLED.
enum class StartType { boot, system, automatic, delayedAutomatic, demand, disabled, unknown };

// "boot", "system", "auto", "delayed-auto", "demand", "disabled", "unknown".
const char* startTypeText(StartType t);
StartType startTypeOf(std::string_view text);  // unknown for any other text

struct ServiceStart {
  StartType type = StartType::unknown;
  std::string binaryPath;  // the configured command line
  bool missing = false;    // no service of that name (ERROR_SERVICE_DOES_NOT_EXIST)
  Error err;               // set when the service could not be opened or queried
};

// The service's start type and program (SERVICE_QUERY_CONFIG only).
ServiceStart serviceStart(const std::string& serviceName);

// Sets the start type to automatic, delayed automatic or demand (ChangeServiceConfig, and for
// the automatic kinds the delayed-start flag); any other type is refused. The service is
// opened with SERVICE_CHANGE_CONFIG, which an administrator has unless the service's own
// security refuses it (ERROR_ACCESS_DENIED).
Error setServiceStart(const std::string& serviceName, StartType type);

inline const char* startTypeText(StartType t) {
  switch (t) {
    case StartType::boot:
      return "boot";
    case StartType::system:
      return "system";
    case StartType::automatic:
      return "auto";
    case StartType::delayedAutomatic:
      return "delayed-auto";
    case StartType::demand:
      return "demand";
    case StartType::disabled:
      return "disabled";
    case StartType::unknown:
      break;
  }
  return "unknown";
}

inline StartType startTypeOf(std::string_view text) {
  for (StartType t : {StartType::boot, StartType::system, StartType::automatic,
                      StartType::delayedAutomatic, StartType::demand, StartType::disabled})
    if (text == startTypeText(t)) return t;
  return StartType::unknown;
}

}  // namespace varnok::port
