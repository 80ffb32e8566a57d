// What the service control manager has configured for a service.
#pragma once

#include <optional>
#include <string>

namespace varnok::port {

// The command line of the service's program as configured (quotes and switches included);
// none when the service cannot be opened or queried.
std::optional<std::string> serviceBinaryPath(const std::string& serviceName);

}  // namespace varnok::port
