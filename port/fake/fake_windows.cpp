// In-memory implementation of port/windows.h (see fake_windows.h).
#include "port/fake/fake_windows.h"

#include "port/ui.h"
#include "port/windows.h"

namespace varnok::port {

namespace {
using Lock = mutexLock;

// The single instance every function here shares; each of them locks its mu before touching a
// member, as tests must when they read it.
FakeWindows* instance = new FakeWindows;  // never destroyed: tasks may still use it at exit
}  // namespace

FakeWindows& fakeWindows() {
  return *instance;
}

// Clears every scripted title, recorded read, tray update, menu mark and the double-click handler
// under one lock, so a test starts with no windows.
void resetFakeWindows() {
  Lock l(instance->mu);
  instance->titles.clear();
  instance->reads.clear();
  instance->trayUpdates.clear();
  instance->menuChecks.clear();
  instance->onDoubleClick = nullptr;
}

void setFakeTitle(uint32_t hwnd, std::string title) {
  Lock l(instance->mu);
  instance->titles[hwnd] = std::move(title);
}

std::string windowTitle(uint32_t hwnd) {
  Lock l(instance->mu);
  // The read is recorded before the lookup, so handles that name no window show up in reads too;
  // they answer an empty title.
  instance->reads.push_back(hwnd);
  auto it = instance->titles.find(hwnd);
  return it == instance->titles.end() ? std::string() : it->second;
}

Error trayUpdate(int resourceId, const std::string& tooltip) {
  Lock l(instance->mu);
  // Never fails; each call appends, keeping the order of updates.
  instance->trayUpdates.emplace_back(resourceId, tooltip);
  return std::nullopt;
}

void traySetMenuChecked(uint32_t commandId, bool checked) {
  Lock l(instance->mu);
  // A later call for the same command replaces the earlier mark.
  instance->menuChecks[commandId] = checked;
}

void trayOnDoubleClick(std::function<void()> onDoubleClick) {
  Lock l(instance->mu);
  instance->onDoubleClick = std::move(onDoubleClick);
}

}  // namespace varnok::port
