/*
 * Runs the service-control and process-ending calls against the shared FakeServiceControl from
 * fakeServices(), each public call holding its mu. Lookups go through find, which creates
 * unscripted services when allowed and settles any pending state against the fake clock. The clock
 * moves only in pauseFor, so a pending start or stop resolves on the first lookup after enough
 * pauses. Stop handles map a value to a name and serial, which lets a handle notice that its
 * service was erased or replaced. endProcesses takes this lock before fakeOs()'s, in the order the
 * header declares.
 */
#include "port/fake/fake_service_control.h"

#include <algorithm>
#include <set>

#include "port/fake/fake_os.h"
#include "port/process_end.h"

namespace varnok::port {

namespace {

using std::chrono::milliseconds;

// Sentinel for stopTakes and startTakes: a pending state with this duration never resolves.
constexpr milliseconds kNever{-1};

// Where a pending state has got to by the fake clock's now.
void settle(FakeService& s, milliseconds now) {
  // Only one step is taken per call. Example: pendingSince 1000, now 1600 and stopTakes 500 give
  // in 600, which is at least 500, so the service is stopped.
  milliseconds in = now - s.pendingSince;
  if (s.state == ServiceState::stopPending && s.stopTakes != kNever && in >= s.stopTakes) {
    s.state = ServiceState::stopped;
  } else if (s.state == ServiceState::startPending && s.startTakes != kNever &&
             in >= s.startTakes) {
    // A nonzero startFailsWith ends the start as stopped with that exit code; zero gives running
    // with exit code 0.
    s.exitCode = s.startFailsWith;
    s.state = s.startFailsWith ? ServiceState::stopped : ServiceState::running;
  }
}

bool pending(ServiceState s) {
  return s == ServiceState::startPending || s == ServiceState::stopPending;
}

ServiceStatus statusOf(const FakeService& s, milliseconds now) {
  ServiceStatus out;
  out.state = s.state;
  out.exitCode = s.exitCode;
  // The check point starts at 1 and adds one per full checkPointEvery since pendingSince. Example:
  // checkPointEvery 200 and 450 ms pending give 1 + 2 = 3. Settled states keep ServiceStatus's
  // defaults here.
  if (pending(s.state)) {
    out.waitHintMs = s.waitHintMs;
    out.checkPoint = 1;
    if (s.checkPointEvery.count() > 0)
      out.checkPoint += static_cast<uint32_t>((now - s.pendingSince) / s.checkPointEvery);
  }
  return out;
}

// The service of that name, settled; an unscripted one comes into being as the test asked
// (running for a stop, stopped otherwise). Null when there is none.
FakeService* find(FakeServiceControl& f, const std::string& name, bool forStop)
    VARNOK_REQUIRES(f.mu) {
  auto it = f.services.find(name);
  if (it == f.services.end()) {
    // An unscripted name is stored on first lookup, so its later state changes persist. A stop
    // lookup creates it running and any other lookup creates it stopped.
    if (!f.unscriptedExist) return nullptr;
    FakeService s;
    s.state = forStop ? ServiceState::running : ServiceState::stopped;
    it = f.services.emplace(name, s).first;
  }
  settle(it->second, f.now);
  return &it->second;
}

// Dependents are settled first, and any state other than stopped counts, pending ones included.
std::vector<std::string> directDependents(FakeServiceControl& f, const std::string& name)
    VARNOK_REQUIRES(f.mu) {
  std::vector<std::string> out;
  for (auto& [other, s] : f.services) {
    if (std::find(s.dependsOn.begin(), s.dependsOn.end(), name) == s.dependsOn.end()) continue;
    settle(s, f.now);
    if (s.state != ServiceState::stopped) out.push_back(other);
  }
  return out;
}

// Depth first, the deepest first: the reverse of the order in which they were started.
void collectDependents(FakeServiceControl& f, const std::string& name, std::set<std::string>& seen,
                       std::vector<std::string>& out) VARNOK_REQUIRES(f.mu) {
  for (const std::string& d : directDependents(f, name)) {
    // seen stops a service from being visited twice, which also ends dependency cycles. Each name
    // is pushed after its own dependents, so if C depends on B and B on A, collecting for A gives
    // C, B.
    if (!seen.insert(d).second) continue;
    collectDependents(f, d, seen, out);
    out.push_back(d);
  }
}

ServiceRequest start(FakeServiceControl& f, const std::string& name, int depth)
    VARNOK_REQUIRES(f.mu) {
  ServiceRequest out;
  FakeService* s = find(f, name, false);
  if (!s) return {"the service does not exist", false, {}};
  // A pending service also counts as already there.
  if (s->state != ServiceState::stopped) {
    out.err = "an instance of the service is already running";
    out.alreadyThere = true;
    out.status = statusOf(*s, f.now);
    return out;
  }
  if (s->startErr) return {s->startErr, false, statusOf(*s, f.now)};
  // start recurses into dependsOn, and this bound ends that recursion when the dependencies form a
  // loop.
  if (depth > 16) return {"dependency loop", false, statusOf(*s, f.now)};
  for (const std::string& dep : std::vector<std::string>(s->dependsOn)) {
    ServiceRequest r = start(f, dep, depth + 1);
    // A dependency that is already running counts as success. Any other failure aborts with no
    // status and leaves the dependencies started so far running.
    if (r.err && !r.alreadyThere) return {"a dependency failed to start: " + dep, false, {}};
  }
  s = find(f, name, false);  // the map may have grown
  // The state is settled at once, so a startTakes of 0 leaves the service running (or stopped with
  // startFailsWith) before this call returns.
  s->state = ServiceState::startPending;
  s->pendingSince = f.now;
  s->exitCode = 0;
  settle(*s, f.now);
  out.status = statusOf(*s, f.now);
  return out;
}

// The service a stop handle opened, settled, or why the call fails: the handle was not opened
// or is closed, or its service was deleted since (erased, or replaced by another of the name).
FakeService* opened(FakeServiceControl& f, const StopHandle& h, Error& err) VARNOK_REQUIRES(f.mu) {
  if (h.err()) {
    err = h.err();
    return nullptr;
  }
  auto it = f.handles.find(h.value());
  if (it == f.handles.end()) {
    err = "the handle is invalid";
    return nullptr;
  }
  auto s = f.services.find(it->second.name);
  // openForStop gives a service its serial on first open. A service re-created under the same name
  // starts at serial 0, so an older handle no longer matches it.
  if (s == f.services.end() || s->second.serial != it->second.serial) {
    err = "the specified service has been marked for deletion";
    return nullptr;
  }
  settle(s->second, f.now);
  return &s->second;
}

// Compares image names for equality, folding case for ASCII letters only.
bool sameImage(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

}  // namespace

FakeServiceControl& fakeServices() {
  // Allocated on first call and not destroyed afterwards.
  static FakeServiceControl* f = new FakeServiceControl;
  return *f;
}

// nextHandle and nextSerial are left as they are, so handle values and serials keep growing across
// resets.
void resetFakeServices() {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  f.services.clear();
  f.unscriptedExist = true;
  f.now = milliseconds{0};
  f.calls.clear();
  f.refuseEnd.clear();
  f.surviveEnd.clear();
  f.ended.clear();
  f.handles.clear();
  f.stopOpens.clear();
  f.atPause = nullptr;
}

std::vector<std::string> fakeServiceCalls() {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  return f.calls;
}

ServiceStatus serviceStatus(const std::string& name) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  FakeService* s = find(f, name, false);
  if (!s) return {ServiceState::unknown, 0, 0, 0, "the service does not exist"};
  return statusOf(*s, f.now);
}

void StopHandle::close() {
  if (!value_) return;
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  f.handles.erase(value_);
  value_ = 0;
}

// The name is recorded before the lookup, so opens of missing services are listed too.
StopHandle openForStop(const std::string& name) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  f.stopOpens.push_back(name);
  FakeService* s = find(f, name, true);
  if (!s) return {name, 0, 0, "the service does not exist"};
  if (!s->serial) s->serial = f.nextSerial++;
  uintptr_t value = f.nextHandle++;
  f.handles[value] = {name, s->serial};
  return {name, value, 0, {}};
}

ServiceStatus serviceStatus(const StopHandle& service) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  ServiceStatus out;
  if (FakeService* s = opened(f, service, out.err)) return statusOf(*s, f.now);
  return out;
}

ServiceRequest stopService(const StopHandle& service) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  const std::string& name = service.name();
  // The call is recorded even when the handle turns out to be invalid.
  f.calls.push_back("stop " + name);
  Error err;
  FakeService* s = opened(f, service, err);
  if (!s) return {err, false, {}};
  ServiceRequest out;
  // The checks run in this order. A pending service with a running dependent therefore reports the
  // dependents, and every refusal after a successful open still returns the current status.
  if (s->state == ServiceState::stopped) {
    out.err = "the service has not been started";
    out.alreadyThere = true;
  } else if (!directDependents(f, name).empty()) {
    out.err = "other running services depend on it";
  } else if (pending(s->state)) {
    out.err = "the service cannot accept control messages now";
  } else if (!s->acceptsStop) {
    out.err = "the requested control is not valid for this service";
  } else {
    // With stopTakes 0 the settle leaves the service stopped within this call.
    s->state = ServiceState::stopPending;
    s->pendingSince = f.now;
    settle(*s, f.now);
  }
  out.status = statusOf(*s, f.now);
  return out;
}

ServiceRequest startService(const std::string& name) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  f.calls.push_back("start " + name);
  return start(f, name, 0);
}

ServiceNames activeDependents(const StopHandle& service) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  ServiceNames out;
  if (!opened(f, service, out.err)) return out;
  std::set<std::string> seen;
  collectDependents(f, service.name(), seen, out.names);
  return out;
}

milliseconds steadyNow() {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  return f.now;
}

// Only a positive duration moves the clock, but the hook runs on every pause, with mu still held.
void pauseFor(milliseconds d) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  if (d.count() > 0) f.now += d;
  if (f.atPause) f.atPause(f);
}

std::vector<Error> endProcesses(const std::vector<ProcessToEnd>& processes, milliseconds) {
  FakeServiceControl& f = fakeServices();
  mutexLock l(f.mu);
  recursiveLock os(fakeOs().mu);
  std::vector<Error> out;
  // The table is copied and never changed here; an ended process is remembered only through ended.
  const std::vector<ProcessEntry> rows = fakeOs().processRows;
  for (const ProcessToEnd& p : processes) {
    f.calls.push_back("end " + std::to_string(p.pid));
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const ProcessEntry& r) { return r.pid == p.pid; });
    auto listed = [&](const std::vector<uint32_t>& v) {
      return std::find(v.begin(), v.end(), p.pid) != v.end();
    };
    // Each requested process yields one result, in input order. Gone or already ended counts as
    // success. After that come, in turn, a changed image (naming its new owner), refuseEnd,
    // surviveEnd, and finally a successful end.
    if (row == rows.end() || listed(f.ended)) {
      out.push_back(std::nullopt);  // gone already
    } else if (!sameImage(row->image, p.image)) {
      out.push_back("the identifier now belongs to " + row->image);
    } else if (listed(f.refuseEnd)) {
      out.push_back("access is denied");
    } else if (listed(f.surviveEnd)) {
      out.push_back("still running at the bound");
    } else {
      f.ended.push_back(p.pid);
      out.push_back(std::nullopt);
    }
  }
  return out;
}

}  // namespace varnok::port
