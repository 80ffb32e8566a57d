#include "control/services.h"

#include <algorithm>
#include <deque>

#include "port/service_control.h"

namespace varnok {

namespace {

using port::ServiceState;
using std::chrono::milliseconds;

const char* stateText(ServiceState s) {
  switch (s) {
    case ServiceState::stopped:
      return "stopped";
    case ServiceState::startPending:
      return "start-pending";
    case ServiceState::stopPending:
      return "stop-pending";
    case ServiceState::running:
      return "running";
    case ServiceState::continuePending:
      return "continue-pending";
    case ServiceState::pausePending:
      return "pause-pending";
    case ServiceState::paused:
      return "paused";
    case ServiceState::unknown:
      break;
  }
  return "in an unknown state";
}

// The first pause after a request or after progress, doubled while nothing changes, up to a
// tenth of the wait hint (between 10 ms and 1 s, as the service manager's guidance has it; 250
// ms for a service that gives no hint).
constexpr milliseconds kFirstPause{5};

milliseconds longestPause(uint32_t waitHintMs) {
  if (waitHintMs == 0) return milliseconds{250};
  return std::clamp(milliseconds{waitHintMs / 10}, milliseconds{10}, milliseconds{1000});
}

// A service may still report itself running for a moment after it accepted a stop request,
// before its handler has reported the pending state. (After a start request the manager itself
// reports it start-pending.)
constexpr milliseconds kReportGrace{1000};

// One service on its way from a pending state to the state asked for, asked about through the
// handle its stop was sent through, or by name.
struct waiter {
  std::string name;
  const port::StopHandle* handle = nullptr;
  ServiceState from = ServiceState::unknown, pending = ServiceState::unknown,
               target = ServiceState::unknown;
  milliseconds began{0}, progressAt{0}, nextPoll{0}, pause = kFirstPause;
  ServiceState lastState = ServiceState::unknown;
  uint32_t checkPoint = 0;
  bool resolved = false;
  bool reached = false;
  std::string why;
};

// Takes in what the manager reported; schedules the next look unless this one decides.
void observe(waiter& w, const port::ServiceStatus& st, milliseconds now) {
  if (st.err) {
    w.resolved = true;
    w.why = "cannot be asked: " + *st.err;
    return;
  }
  if (st.state == w.target) {
    w.resolved = w.reached = true;
    return;
  }
  bool notYet = st.state == w.from && now - w.began < kReportGrace;
  if (st.state != w.pending && !notYet) {
    w.resolved = true;
    w.why = std::string(st.state == w.from ? "still " : "became ") + stateText(st.state);
    if (st.exitCode) w.why += " with exit code " + std::to_string(st.exitCode);
    return;
  }
  if (st.checkPoint != w.checkPoint || st.state != w.lastState) {
    w.progressAt = now;
    w.pause = kFirstPause;
  }
  w.checkPoint = st.checkPoint;
  w.lastState = st.state;
  if (now - w.began >= kServiceWaitBound) {
    w.resolved = true;
    w.why = std::string("still ") + stateText(st.state) + " after " +
            std::to_string(kServiceWaitBound.count() / 1000) + " s";
    return;
  }
  if (st.waitHintMs != 0 && now - w.progressAt > milliseconds{st.waitHintMs}) {
    w.resolved = true;
    w.why = "no progress within its wait hint of " + std::to_string(st.waitHintMs) + " ms";
    return;
  }
  milliseconds pause = std::min(w.pause, longestPause(st.waitHintMs));
  // Never past the bound by more than one pause, and looked at once more right at it.
  pause = std::min(pause, std::max(milliseconds{1}, w.began + kServiceWaitBound - now));
  w.nextPoll = now + pause;
  w.pause = std::min(w.pause * 2, milliseconds{1000});
}

waiter waiterFor(const std::string& name, ServiceState from, ServiceState pending,
                 ServiceState target, const port::ServiceStatus& first) {
  milliseconds now = port::steadyNow();
  waiter w;
  w.name = name;
  w.from = from;
  w.pending = pending;
  w.target = target;
  w.began = w.progressAt = w.nextPoll = now;
  observe(w, first, now);
  return w;
}

// Polls every unresolved waiter when it is due, pausing until the earliest is, until all are
// resolved.
void waitAll(std::vector<waiter>& waiters) {
  for (;;) {
    milliseconds earliest = milliseconds::max();
    for (const waiter& w : waiters)
      if (!w.resolved) earliest = std::min(earliest, w.nextPoll);
    if (earliest == milliseconds::max()) return;
    milliseconds now = port::steadyNow();
    if (earliest > now) port::pauseFor(earliest - now);
    now = port::steadyNow();
    for (waiter& w : waiters)
      if (!w.resolved && w.nextPoll <= now)
        observe(w, w.handle ? port::serviceStatus(*w.handle) : port::serviceStatus(w.name),
                port::steadyNow());
  }
}

enum class stopState { toStop, stopped, failed };

struct stopNode {
  // Opened when its dependents are asked for, and closed once it has stopped or will not be.
  port::StopHandle handle;
  std::vector<std::string> dependents;  // running ones, each to be stopped before this one
  stopState state = stopState::toStop;
  std::string why;
};

}  // namespace

servicesOutcome stopServices(const std::set<std::string>& names, const dependentCheck& mayStop) {
  servicesOutcome out;
  std::map<std::string, stopNode> nodes;
  std::deque<std::string> ask(names.begin(), names.end());
  for (const std::string& n : names) nodes[n];
  // Every running dependent, and theirs in turn: the manager may list only direct ones.
  while (!ask.empty()) {
    std::string name = ask.front();
    ask.pop_front();
    stopNode& asked = nodes[name];
    asked.handle = port::openForStop(name);
    port::ServiceNames deps = port::activeDependents(asked.handle);
    // Without the list the stop request itself says whether dependents still run.
    if (deps.err) continue;
    asked.dependents = deps.names;
    for (const std::string& d : deps.names) {
      if (nodes.count(d)) continue;
      stopNode& node = nodes[d];
      if (std::string why = mayStop ? mayStop(d) : ""; !why.empty()) {
        node.state = stopState::failed;
        node.why = why;
        continue;
      }
      ask.push_back(d);
    }
  }

  // In rounds: those whose dependents have all stopped are asked together, then waited for
  // together.
  for (;;) {
    for (bool changed = true; changed;) {
      changed = false;
      for (auto& [name, node] : nodes) {
        if (node.state != stopState::toStop) continue;
        for (const std::string& d : node.dependents) {
          if (nodes[d].state != stopState::failed) continue;
          node.state = stopState::failed;
          node.why = "its dependent " + d + " was not stopped";
          changed = true;
          break;
        }
      }
    }
    std::vector<std::string> ready;
    bool left = false;
    for (const auto& [name, node] : nodes) {
      if (node.state != stopState::toStop) continue;
      left = true;
      bool free =
          std::all_of(node.dependents.begin(), node.dependents.end(),
                      [&](const std::string& d) { return nodes[d].state == stopState::stopped; });
      if (free) ready.push_back(name);
    }
    if (!left) break;
    if (ready.empty()) {  // dependents that depend on each other: the manager allows none
      for (auto& [name, node] : nodes)
        if (node.state == stopState::toStop) {
          node.state = stopState::failed;
          node.why = "its dependents depend on each other";
        }
      break;
    }
    std::vector<waiter> waiters;
    for (const std::string& name : ready) {
      stopNode& node = nodes[name];
      port::ServiceRequest r = port::stopService(node.handle);
      if (r.alreadyThere) {
        node.state = stopState::stopped;
      } else if (r.err && r.status.state != ServiceState::stopPending) {
        node.state = stopState::failed;
        node.why = "refused: " + *r.err;
      } else {
        waiters.push_back(waiterFor(name, ServiceState::running, ServiceState::stopPending,
                                    ServiceState::stopped, r.status));
        waiters.back().handle = &node.handle;
        continue;
      }
      node.handle.close();
    }
    waitAll(waiters);
    for (const waiter& w : waiters) {
      stopNode& node = nodes[w.name];
      node.state = w.reached ? stopState::stopped : stopState::failed;
      node.why = w.why;
      node.handle.close();
    }
  }

  for (const auto& [name, node] : nodes) {
    bool listed = names.count(name) != 0;
    if (node.state == stopState::stopped) {
      if (listed)
        out.done.insert(name);
      else
        out.dependentsStopped.push_back(name);
    } else {
      out.notDone[name] = node.why;
    }
  }
  return out;
}

servicesOutcome startServices(const std::set<std::string>& names) {
  servicesOutcome out;
  // All asked about first: one of them may come up as what another depends on. One on its way
  // down is waited for and started once it has stopped: the manager refuses to start it before.
  std::vector<std::string> stopped;
  std::vector<waiter> stopping;
  for (const std::string& name : names) {
    port::ServiceStatus st = port::serviceStatus(name);
    if (st.err)
      out.notDone[name] = *st.err;
    else if (st.state == ServiceState::stopPending)
      stopping.push_back(waiterFor(name, ServiceState::stopPending, ServiceState::stopPending,
                                   ServiceState::stopped, st));
    else if (st.state != ServiceState::stopped)
      out.notDone[name] = std::string("was ") + stateText(st.state);
    else
      stopped.push_back(name);
  }
  std::vector<waiter> waiters;
  auto start = [&](const std::string& name) {
    port::ServiceRequest r = port::startService(name);
    // Already there: the manager has just started it for another of the names.
    if (r.err && !r.alreadyThere) {
      out.notDone[name] = "refused: " + *r.err;
      return;
    }
    waiters.push_back(waiterFor(name, ServiceState::unknown, ServiceState::startPending,
                                ServiceState::running, r.status));
  };
  for (const std::string& name : stopped) start(name);
  // Those that are stopping are waited for together with the starts just asked for; the
  // starts of those that stopped are then waited for in their turn.
  std::vector<waiter> all = std::move(waiters);
  waiters.clear();
  size_t starts = all.size();
  all.insert(all.end(), stopping.begin(), stopping.end());
  waitAll(all);
  for (size_t i = starts; i < all.size(); ++i) {
    if (all[i].reached)
      start(all[i].name);
    else
      out.notDone[all[i].name] = "while stopping: " + all[i].why;
  }
  waitAll(waiters);
  all.resize(starts);
  all.insert(all.end(), waiters.begin(), waiters.end());
  for (const waiter& w : all) {
    if (w.reached)
      out.done.insert(w.name);
    else
      out.notDone[w.name] = w.why;
  }
  return out;
}

}  // namespace varnok
