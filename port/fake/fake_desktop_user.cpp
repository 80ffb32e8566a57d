/*
 * Keeps the desktop and process accounts in one FakeAccounts that is never destroyed, copying each
 * read out under its mutex; a reset makes both the same default account again.
 */
#include "port/fake/fake_desktop_user.h"

namespace varnok::port {

FakeAccounts& fakeAccounts() {
  static FakeAccounts* accounts = new FakeAccounts;
  return *accounts;
}

void resetFakeAccounts() {
  FakeAccounts& a = fakeAccounts();
  mutexLock l(a.mu);
  a.desktop = {"S-1-5-21-1000-1000-1000-1001", "VARNOK-PC\\user", std::nullopt};
  a.process = a.desktop;
}

AccountResult desktopUser() {
  FakeAccounts& a = fakeAccounts();
  mutexLock l(a.mu);
  return a.desktop;
}

AccountResult processUser() {
  FakeAccounts& a = fakeAccounts();
  mutexLock l(a.mu);
  return a.process;
}

}  // namespace varnok::port
