// In-memory start types and Run-key values (see fake_boot_config.h).
#include "port/fake/fake_boot_config.h"

#include <algorithm>

#include "port/paths.h"

namespace varnok::port {

namespace {
using Lock = mutexLock;

// The one shared state behind fakeBootConfig(). Every function here takes its mu before touching
// members. resetFakeBootConfig moves fresh values into this same object, so references handed out
// earlier stay valid.
FakeBootConfig* instance = new FakeBootConfig;  // never destroyed: tasks may still use it

// Matches names ignoring ASCII case and returns end() when none matches. So regPutText of "Foo"
// over a stored "foo" rewrites that entry, which keeps the name "foo".
std::vector<RegNamedValue>::iterator findValue(std::vector<RegNamedValue>& values,
                                               const std::string& name) {
  return std::find_if(values.begin(), values.end(),
                      [&](const RegNamedValue& v) { return equalIgnoringCase(v.name, name); });
}

// Runs the test's hook before a change; false when the program is to go on.
void beforeChange(const std::string& call) {
  // The hook is copied out under mu and run after the lock is released. A hook that reaches back
  // into these functions can then take mu itself, and a hook that throws leaves no lock held.
  std::function<void(const std::string&)> hook;
  {
    Lock l(instance->mu);
    hook = instance->beforeChange;
  }
  if (hook) hook(call);
}
}  // namespace

FakeBootConfig& fakeBootConfig() {
  return *instance;
}

// The FakeBootConfig object and its mutex stay in place while each guarded member is moved over
// from a default-constructed one. fresh.mu is locked so that fresh's guarded members may be read.
void resetFakeBootConfig() {
  Lock l(instance->mu);
  FakeBootConfig fresh;
  Lock unshared(fresh.mu);
  instance->services = std::move(fresh.services);
  instance->keys = std::move(fresh.keys);
  instance->refusedValues = std::move(fresh.refusedValues);
  instance->listErr = std::move(fresh.listErr);
  instance->calls = std::move(fresh.calls);
  instance->beforeChange = std::move(fresh.beforeChange);
}

// Example: (machine, "SOFTWARE\\A\\Run", Wow32) gives "HKLM\\SOFTWARE\\WOW6432Node\\A\\Run". Any
// other view gives "HKLM\\SOFTWARE\\A\\Run". A users path ignores the view, so both views share
// one entry.
std::string fakeRegKey(RegRoot root, const std::string& keyPath, RegView view) {
  if (root == RegRoot::users) return "HKU\\" + keyPath;
  const std::string software = "SOFTWARE\\";
  // The prefix test ignores case, so "software\\x" is redirected too. substr(0, n) clamps, so
  // paths shorter than the prefix are handled.
  if (view == RegView::Wow32 && equalIgnoringCase(keyPath.substr(0, software.size()), software))
    return "HKLM\\SOFTWARE\\WOW6432Node\\" + keyPath.substr(software.size());
  return "HKLM\\" + keyPath;
}

ServiceStart serviceStart(const std::string& serviceName) {
  Lock l(instance->mu);
  auto it = instance->services.find(serviceName);
  // An unknown name yields StartType::unknown, an empty path, the flag set and an error. A known
  // one clears the flag and the error.
  if (it == instance->services.end()) return {StartType::unknown, "", true, "no such service"};
  return {it->second.type, it->second.binaryPath, false, std::nullopt};
}

Error setServiceStart(const std::string& serviceName, StartType type) {
  // Types other than these three are refused before the hook runs, so nothing is recorded for
  // them.
  if (type != StartType::automatic && type != StartType::delayedAutomatic &&
      type != StartType::demand)
    return std::string("start type not set by VARNOK: ") + startTypeText(type);
  const std::string call = "service " + serviceName + " " + startTypeText(type);
  beforeChange(call);
  Lock l(instance->mu);
  auto it = instance->services.find(serviceName);
  // Failing after the hook has run (unknown service, or the service's changeErr) leaves calls
  // untouched. Only a completed change is recorded.
  if (it == instance->services.end()) return "no such service";
  if (it->second.changeErr) return it->second.changeErr;
  it->second.type = type;
  instance->calls.push_back(call);
  return std::nullopt;
}

RegAllValues regListValues(RegRoot root, const std::string& keyPath, RegView view) {
  // Order of checks: the path check, then listErr, then the lookup. A key never written lists as
  // empty with the second field true. A key emptied by deletes stays in keys and lists as empty
  // with it false.
  if (Error bad = keyPathError(keyPath)) return {{}, false, bad};
  Lock l(instance->mu);
  if (instance->listErr) return {{}, false, instance->listErr};
  auto it = instance->keys.find(fakeRegKey(root, keyPath, view));
  if (it == instance->keys.end()) return {{}, true, std::nullopt};
  return {it->second, false, std::nullopt};
}

Error regPutText(RegRoot root, const std::string& keyPath, RegView view,
                 const std::string& valueName, uint32_t type, const std::string& text) {
  if (Error bad = keyPathError(keyPath)) return bad;
  if (type != kRegSz && type != kRegExpandSz) return "not a text type";
  const std::string key = fakeRegKey(root, keyPath, view);
  const std::string call = "put " + key + " " + valueName;
  beforeChange(call);
  Lock l(instance->mu);
  // Matched by exact, case-sensitive name, unlike findValue.
  if (instance->refusedValues.count(valueName)) return "access denied";
  // operator[] creates the key on its first write; writes never fail for a missing key.
  std::vector<RegNamedValue>& values = instance->keys[key];
  auto it = findValue(values, valueName);
  if (it == values.end()) {
    values.push_back({valueName, type, text});
  } else {
    *it = {it->name, type, text};
  }
  instance->calls.push_back(call);
  return std::nullopt;
}

RegRemoval regRemoveValue(RegRoot root, const std::string& keyPath, RegView view,
                          const std::string& valueName) {
  if (Error bad = keyPathError(keyPath)) return {false, bad};
  const std::string key = fakeRegKey(root, keyPath, view);
  const std::string call = "delete " + key + " " + valueName;
  beforeChange(call);
  Lock l(instance->mu);
  if (instance->refusedValues.count(valueName)) return {false, "access denied"};
  auto k = instance->keys.find(key);
  // A missing key or value counts as removed (first field true) with no error, and records no
  // call.
  if (k == instance->keys.end()) return {true, std::nullopt};
  auto it = findValue(k->second, valueName);
  if (it == k->second.end()) return {true, std::nullopt};
  k->second.erase(it);
  instance->calls.push_back(call);
  return {};
}

}  // namespace varnok::port
