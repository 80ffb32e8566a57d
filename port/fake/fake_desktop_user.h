// The unit tests' desktop user and process user: by default one and the same account, as when
// an administrator starts VARNOK from their own desktop.
#pragma once

#include <mutex>

#include "port/desktop_user.h"

namespace varnok::port {

struct FakeAccounts {
  std::mutex mu;
  AccountResult desktop{"S-1-5-21-1000-1000-1000-1001", "VARNOK-PC\\user", std::nullopt};
  AccountResult process{"S-1-5-21-1000-1000-1000-1001", "VARNOK-PC\\user", std::nullopt};
};

FakeAccounts& fakeAccounts();
void resetFakeAccounts();  // also done by resetFakeOs

}  // namespace varnok::port
