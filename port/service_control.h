// Stopping and starting services through the service control manager, each opened with only
// the rights its calls need, and the steady clock that waits for their states are measured
// with.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "port/error.h"

namespace varnok::port {

// The service manager's states, by their Windows values (SERVICE_STOPPED ... SERVICE_PAUSED).
enum class ServiceState : uint32_t {
  unknown = 0,
  stopped = 1,
  startPending = 2,
  stopPending = 3,
  running = 4,
  continuePending = 5,
  pausePending = 6,
  paused = 7,
};

// What the manager reports for a service: its state and, while one is pending, the service's
// progress counter and its estimate in milliseconds of the time to its next report.
struct ServiceStatus {
  ServiceState state = ServiceState::unknown;
  uint32_t checkPoint = 0;
  uint32_t waitHintMs = 0;
  uint32_t exitCode = 0;  // the service's Win32 exit code once it stopped (0: none)
  Error err;              // the service could not be opened or asked (it does not exist, ...)
};

ServiceStatus serviceStatus(const std::string& name);

// The outcome of a stop control or a start request. status is what the manager reported with
// it, where it did.
struct ServiceRequest {
  Error err;  // refused, or the service could not be opened
  // The request found the service already where it asks it to be: not running (a stop), or
  // running or starting (a start); err is set as well.
  bool alreadyThere = false;
  ServiceStatus status;
};

// StartServiceW without arguments; the manager starts the services it depends on first.
ServiceRequest startService(const std::string& name);

struct ServiceNames {
  std::vector<std::string> names;
  Error err;
};

// A service opened once for the whole of its stop, with the rights to list its dependents, to
// stop it and to ask its state (and no other). Every call through it answers err when the
// opening failed, and the manager's own error when the manager cannot act on the service any
// more (one deleted meanwhile, ...). Closed when its owner lets it go; moves, never copies.
class StopHandle {
 public:
  StopHandle() = default;
  StopHandle(std::string name, uintptr_t value, uintptr_t connection, Error err)
      : name_(std::move(name)), value_(value), connection_(connection), err_(std::move(err)) {}
  StopHandle(StopHandle&& o) noexcept { *this = std::move(o); }
  StopHandle& operator=(StopHandle&& o) noexcept {
    if (this == &o) return *this;
    close();
    name_ = std::move(o.name_);
    err_ = std::move(o.err_);
    value_ = std::exchange(o.value_, 0);
    connection_ = std::exchange(o.connection_, 0);
    return *this;
  }
  StopHandle(const StopHandle&) = delete;
  StopHandle& operator=(const StopHandle&) = delete;
  ~StopHandle() { close(); }

  const std::string& name() const { return name_; }
  const Error& err() const { return err_; }   // why it could not be opened
  uintptr_t value() const { return value_; }  // the service manager's handle; 0: none
  void close();  // also done when it goes; a closed handle answers an error

 private:
  std::string name_;
  uintptr_t value_ = 0;
  uintptr_t connection_ = 0;  // a connection of its own to the manager, where it needed one
  Error err_;
};

StopHandle openForStop(const std::string& name);

// The services that depend on the service (EnumDependentServicesW) and are not stopped, in
// the order in which they are to be stopped (the reverse of their start order). Whether those
// that depend on it only through another one are listed is the manager's matter: callers ask
// each dependent in turn.
ServiceNames activeDependents(const StopHandle& service);

// ControlService(SERVICE_CONTROL_STOP). Refused while other running services depend on it, when
// it does not accept stop requests now, or without the right to stop it.
ServiceRequest stopService(const StopHandle& service);

ServiceStatus serviceStatus(const StopHandle& service);

// A steady clock in milliseconds, and a pause of the calling task on it.
std::chrono::milliseconds steadyNow();
void pauseFor(std::chrono::milliseconds d);

}  // namespace varnok::port
