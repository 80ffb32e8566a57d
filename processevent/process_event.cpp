// ProcessEvent.dll: the process-event component that VARNOK loads at start. It is told the
// port of VARNOK's loopback server and reports browser windows to it, one registration per
// window: "/newProcess?p=H&wh=H" when a browser shows a top-level window of its own (H: the
// window's handle value, which no other live window has), "/delProcess?p=H" when that window
// is gone, closed or with its process, and "/titleProcess?p=H" when the system announces that
// the window's title changed. SetProcessEventSecret gives it the secret that each request then
// carries; DestroyProcessEvent stops the reporting.
//
// Everything runs on one thread: a message-aware wait over the window-event hook (out of
// context, so nothing is injected into other processes), the ends of the processes whose
// windows are tracked, the socket of the report under way and the short checks of the
// tracker. Nothing runs while nothing happens and no browser window is open.
#include <windows.h>

#include <winsock2.h>

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "port/locking.h"
#include "processevent/sender.h"
#include "processevent/trace.h"
#include "processevent/tracker.h"

using namespace processevent;

namespace {

// Window messages handled in one go before the timers and the sender get their turn again.
constexpr int kMessagesPerTurn = 1000;
// Handles a message-aware wait takes beside its messages: the stop event and the socket of
// the report under way take two of them; the rest wait for tracked processes. Processes beyond
// that are still noticed by the periodic check once their windows are gone.
constexpr size_t kMaxWaits = MAXIMUM_WAIT_OBJECTS - 1;

// The component's life: lifeMu serialises Init and Destroy. tracker is set by the watcher
// thread for the hook callback, which runs on that thread only.
struct Component {
  varnok::mutex lifeMu;
  bool running VARNOK_GUARDED_BY(lifeMu) = false;
  HMODULE self VARNOK_GUARDED_BY(lifeMu) = nullptr;  // a reference held while the thread runs
  HANDLE stop VARNOK_GUARDED_BY(lifeMu) = nullptr;
  std::thread watcher VARNOK_GUARDED_BY(lifeMu);
  Tracker* tracker = nullptr;
};

Component& component() {
  static Component* c = new Component;  // never destroyed: the process may end with it running
  return *c;
}

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                         DWORD) {
  if (Tracker* t = component().tracker)
    onWindowEvent(*t, event, hwnd, object, child, GetTickCount64());
}

BOOL CALLBACK onEnumWindow(HWND hwnd, LPARAM) {
  onExistingWindow(*component().tracker, hwnd, GetTickCount64());
  return TRUE;
}

unsigned long long earliest(unsigned long long a, unsigned long long b) {
  if (!a) return b;
  if (!b) return a;
  return a < b ? a : b;
}

// A title-change report waits its turn apart from the others. The path is compared character by
// character: MinGW's GCC 12 takes a memcmp of the moved string for one of uninitialised bytes.
void enqueueAny(Sender& sender, std::string target) {
  static constexpr std::string_view kTitle = "/titleProcess";
  bool title = target.size() >= kTitle.size();
  for (size_t i = 0; title && i < kTitle.size(); ++i) title = target[i] == kTitle[i];
  if (title)
    enqueueChange(sender, std::move(target));
  else
    enqueueReport(sender, std::move(target));
}

void watch(uint16_t port, HANDLE stop, std::promise<void> ready) {
  Component& c = component();
  Tracker tracker;
  Sender sender;
  openSender(sender, port);
  tracker.report = [&sender](std::string target) { enqueueAny(sender, std::move(target)); };
  c.tracker = &tracker;
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists now
  // Creation, destruction and showing of windows; the callbacks run on this thread while it
  // takes its messages.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, onWinEvent,
                                       0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  if (!hook) trace("hook-failed", field("error", std::to_string(GetLastError())));
  // Title changes, in a hook of their own: the range between the two holds the busy events
  // (focus, selection, state and location changes) that nothing here needs.
  HWINEVENTHOOK titleHook =
      SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, onWinEvent, 0, 0,
                      WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  if (!titleHook) trace("hook-failed", field("error", std::to_string(GetLastError())));
  trace("hooks", field("windows", hook ? "1" : "0") + field("titles", titleHook ? "1" : "0"));
  EnumWindows(onEnumWindow, 0);  // browsers that were open before
  ready.set_value();

  for (;;) {
    unsigned long long now = GetTickCount64();
    pumpSender(sender, now);
    unsigned long long check = nextCheck(tracker, now);
    if (check && now >= check) {
      checkWindows(tracker, now);
      pumpSender(sender, now);
      check = nextCheck(tracker, now);
    }
    std::vector<HANDLE> handles{stop};
    if (HANDLE s = senderHandle(sender); s != WSA_INVALID_EVENT) handles.push_back(s);
    size_t firstProcess = handles.size();
    auto waits = processWaits(tracker, kMaxWaits - handles.size());
    for (const auto& w : waits) handles.push_back(w.second);
    unsigned long long due = earliest(check, senderDeadline(sender));
    DWORD timeout = INFINITE;
    if (due) timeout = due <= now ? 0 : static_cast<DWORD>(due - now);
    DWORD r = MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(),
                                          timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) break;
    if (r >= WAIT_OBJECT_0 + firstProcess && r < WAIT_OBJECT_0 + handles.size()) {
      onProcessEnded(tracker, waits[r - WAIT_OBJECT_0 - firstProcess].first);
    } else if (r == WAIT_OBJECT_0 + handles.size()) {
      for (int n = 0; n < kMessagesPerTurn && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n)
        DispatchMessageW(&msg);
    } else if (r == WAIT_FAILED) {
      trace("wait-failed", field("error", std::to_string(GetLastError())));
      Sleep(100);
    }
  }

  if (titleHook) UnhookWinEvent(titleHook);
  if (hook) UnhookWinEvent(hook);
  c.tracker = nullptr;
  clearTracker(tracker);
  closeSender(sender);  // what was not delivered yet goes with it
}

void stopWatching(Component& c) VARNOK_REQUIRES(c.lifeMu) {
  SetEvent(c.stop);
  c.watcher.join();
  CloseHandle(c.stop);
  c.stop = nullptr;
  c.running = false;
  FreeLibrary(c.self);  // the caller's own reference keeps the module loaded
  c.self = nullptr;
}

// A secret fit for a header value: 1 to 128 visible ASCII characters.
bool validSecret(const char* s, size_t& length) {
  for (length = 0; s[length]; ++length)
    if (length >= 128 || s[length] < 0x21 || s[length] > 0x7e) return false;
  return length > 0;
}

}  // namespace

extern "C" __declspec(dllexport) uintptr_t InitProcessEvent(uintptr_t port) {
  trace("InitProcessEvent", field("port", std::to_string(port)));
  Component& c = component();
  varnok::mutexLock life(c.lifeMu);
  if (c.running) stopWatching(c);  // called again: start over with the new port
  if (port == 0 || port > 65535) return 1;
  // Keep the module loaded while its thread runs, even if it is freed without Destroy.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&InitProcessEvent), &c.self))
    return 1;
  c.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!c.stop) {
    FreeLibrary(c.self);
    c.self = nullptr;
    return 1;
  }
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  c.watcher = std::thread(watch, static_cast<uint16_t>(port), c.stop, std::move(ready));
  started.wait();
  c.running = true;
  return 0;
}

extern "C" __declspec(dllexport) uintptr_t DestroyProcessEvent() {
  trace("DestroyProcessEvent", "");
  Component& c = component();
  varnok::mutexLock life(c.lifeMu);
  if (c.running) stopWatching(c);
  return 0;
}

// The secret that every later request carries in its X-Varnok-Component header. Null or empty
// clears it (no header); anything but 1 to 128 visible ASCII characters is refused (result 1)
// and changes nothing.
extern "C" __declspec(dllexport) uintptr_t SetProcessEventSecret(const char* secret) {
  size_t length = 0;
  if (!secret || !*secret) {
    setSenderSecret("");
  } else if (validSecret(secret, length)) {
    setSenderSecret(std::string(secret, length));
  } else {
    trace("SetProcessEventSecret", field("result", "refused"));
    return 1;
  }
  trace("SetProcessEventSecret", field("length", std::to_string(length)));
  return 0;
}
