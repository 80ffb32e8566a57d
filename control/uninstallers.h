// The uninstallers that stop passes started, by the name of the service each is to remove, so
// that a later pass does not open a second wizard while the first is still open. One object
// with its own lock, which a pass's removal step holds throughout; the pass runner keeps the
// program's (control/pass_runner.h), each test its own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "port/launch.h"
#include "services/locking.h"

namespace varnok {

class uninstallerRecord {
 public:
  uninstallerRecord() = default;
  // Lets go of the uninstallers still followed; they run on.
  ~uninstallerRecord();
  uninstallerRecord(const uninstallerRecord&) = delete;
  uninstallerRecord& operator=(const uninstallerRecord&) = delete;

  // What starting a service's uninstaller gave: whether it started, and the child to follow
  // while it runs (0: none).
  struct started {
    bool ok = false;
    port::ChildHandle child = 0;
  };
  using starter = std::function<started(const std::string& service)>;

  // For each of services, in order, whose recorded uninstaller does not run any more (one that
  // ended is forgotten) or that has none: start(service), recording the child it gives. All
  // under the record's lock, so that a pass beside it cannot start a second one. Returns how
  // many started.
  int startWhereNoneRuns(const std::vector<std::string>& services, const starter& start)
      VARNOK_EXCLUDES(mu_);

 private:
  bool runs(const std::string& service) VARNOK_REQUIRES(mu_);

  mutex mu_;
  std::map<std::string, port::ChildHandle> children_ VARNOK_GUARDED_BY(mu_);
};

}  // namespace varnok
