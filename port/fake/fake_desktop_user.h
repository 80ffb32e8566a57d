// The unit tests' desktop user and process user: by default one and the same account, as when
// an administrator starts VARNOK from their own desktop.
#pragma once

#include "port/desktop_user.h"
#include "port/locking.h"

namespace varnok::port {

struct FakeAccounts {
  mutex mu;
  AccountResult desktop VARNOK_GUARDED_BY(mu) = {"S-1-5-21-1000-1000-1000-1001", "VARNOK-PC\\user",
                                                 std::nullopt};
  AccountResult process VARNOK_GUARDED_BY(mu) = {"S-1-5-21-1000-1000-1000-1001", "VARNOK-PC\\user",
                                                 std::nullopt};
};

FakeAccounts& fakeAccounts();
void resetFakeAccounts();  // also done by resetFakeOs

}  // namespace varnok::port
