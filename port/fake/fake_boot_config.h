// In-memory stand-ins for the start types that the service manager keeps and for the logon
// entries under the registry's Run keys (service_config.h's serviceStart and setServiceStart,
// registry.h's value listing, writing and deleting by root and view), as Windows documents
// them: the machine's SOFTWARE keys are redirected for the 32-bit view (WOW6432Node), a user's
// are one key in both views. Every member is guarded by mu.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "port/error.h"
#include "port/locking.h"
#include "port/registry.h"
#include "port/service_config.h"

namespace varnok::port {

struct FakeServiceStart {
  StartType type = StartType::demand;
  std::string binaryPath;
  Error changeErr;  // setServiceStart is refused with it (a protected service)
};

struct FakeBootConfig {
  mutex mu;
  // by exact name; others do not exist
  std::map<std::string, FakeServiceStart> services VARNOK_GUARDED_BY(mu);
  // The keys' values in order, by fakeRegKey's name of the key.
  std::map<std::string, std::vector<RegNamedValue>> keys VARNOK_GUARDED_BY(mu);
  // writes and deletes of values of these names fail
  std::set<std::string> refusedValues VARNOK_GUARDED_BY(mu);
  Error listErr VARNOK_GUARDED_BY(mu);  // every listing fails with it
  // What the program changed, in order: "service NAME demand", "put KEY NAME", "delete KEY
  // NAME".
  std::vector<std::string> calls VARNOK_GUARDED_BY(mu);
  // Called, without mu held, before each change is made, with its line of calls: a test's
  // point to stop the program (throw) or change the machine behind its back.
  std::function<void(const std::string& call)> beforeChange VARNOK_GUARDED_BY(mu);
};

FakeBootConfig& fakeBootConfig();
void resetFakeBootConfig();  // also done by resetFakeOs

// The one name under which the fake keeps a key: "HKLM\\", or "HKU\\", and the path as
// Windows resolves it in the view.
std::string fakeRegKey(RegRoot root, const std::string& keyPath, RegView view);

}  // namespace varnok::port
