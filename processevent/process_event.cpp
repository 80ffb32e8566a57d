// ProcessEvent.dll: the process-event component that VARNOK loads at start. It is told the
// port of VARNOK's loopback server and reports browser windows to it: "/newProcess" with the
// process and its main window when a browser's first main window shows, "/delProcess" when
// that process ends. DestroyProcessEvent stops the reporting.
//
// One watcher thread owns a window-event hook (out of context, so nothing is injected into
// other processes) and a message loop; it also receives the ends of the tracked processes,
// which thread-pool waits post to it. Wine announces the creation of windows but not their
// showing, so a browser whose windows are all still hidden is looked at again every 50 ms for
// a while. Reports go into a queue that a sender thread delivers, so the hook never waits for
// the network. Nothing runs while nothing happens.
#include <windows.h>

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Diagnostic trace shared with the program: one JSON line per call (and per report sent) when
// VARNOK_TRACE names a file. Each line is one appending write, so lines of several threads
// and of the program do not mix.
void trace(const char* event, const std::string& detail) {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"VARNOK_TRACE", path, 1024);
  if (n == 0 || n >= 1024) return;
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string line = std::string("{\"event\":\"") + event + "\"" + detail + "}\n";
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

std::string field(const char* key, const std::string& value) {
  return std::string(",\"") + key + "\":\"" + value + "\"";
}

// Executable names of the browsers whose windows are reported, compared without regard to
// letter case.
const wchar_t* const kBrowsers[] = {L"iexplore.exe", L"chrome.exe",  L"firefox.exe",
                                    L"msedge.exe",   L"whale.exe",   L"opera.exe",
                                    L"brave.exe",    L"vivaldi.exe", L"naverwhale.exe"};

constexpr UINT kProcessEnded = WM_APP + 1;  // wParam: the process identifier

// How the sender retries while the server is not listening yet (start-up loads the component
// before it starts the server): the pause doubles from the first value up to the last.
constexpr DWORD kFirstRetryMs = 50;
constexpr DWORD kMaxRetryMs = 500;
constexpr int kAttempts = 20;
constexpr DWORD kSocketTimeoutMs = 2000;

// How often, and for how long after its first window, a browser without a main window is
// looked at again.
constexpr UINT kRecheckMs = 50;
constexpr ULONGLONG kPendingMs = 10000;

struct Tracked {
  HANDLE process = nullptr;
  HANDLE wait = nullptr;
};

// The component's state. lifeMu serialises Init and Destroy; mu guards the queue and the
// stop flag. tracked, pending, the timer and the hook belong to the watcher thread alone.
struct Watcher {
  std::mutex lifeMu;
  bool running = false;
  HMODULE self = nullptr;  // a reference held while the threads run
  uint16_t port = 0;
  std::string secret;  // sent with every report; guarded by mu
  std::thread watcher;
  std::atomic<DWORD> watcherThreadId{0};
  std::thread sender;

  std::mutex mu;
  std::condition_variable wake;
  std::deque<std::string> queue;  // request targets, oldest first
  bool stopping = false;

  std::map<DWORD, Tracked> tracked;
  std::map<DWORD, ULONGLONG> pending;  // browsers without a main window yet: until when to look
  UINT_PTR recheckTimer = 0;
  HWINEVENTHOOK hook = nullptr;
};

Watcher& state() {
  static Watcher* w = new Watcher;  // never destroyed: the process may end with it running
  return *w;
}

void enqueue(std::string target) {
  Watcher& w = state();
  {
    std::lock_guard<std::mutex> l(w.mu);
    if (w.stopping) return;
    w.queue.push_back(std::move(target));
  }
  w.wake.notify_one();
}

// ---- sending

// Sends one GET request and reads the reply to its end; the reply's status code, or what
// went wrong. connected tells whether the server took the connection.
std::string sendRequest(uint16_t port, const std::string& secret, const std::string& target,
                        bool& connected) {
  connected = false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return "socket failed " + std::to_string(WSAGetLastError());
  DWORD timeout = kSocketTimeoutMs;
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::string e = "connect failed " + std::to_string(WSAGetLastError());
    closesocket(s);
    return e;
  }
  connected = true;
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\n";
  if (!secret.empty()) request += "X-Varnok-Component: " + secret + "\r\n";
  request += "Connection: close\r\n\r\n";
  for (size_t sent = 0; sent < request.size();) {
    int n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) {
      std::string e = "send failed " + std::to_string(WSAGetLastError());
      closesocket(s);
      return e;
    }
    sent += static_cast<size_t>(n);
  }
  std::string head;  // the start of the reply, enough for the status line
  char buf[1024];
  for (;;) {
    int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    if (head.size() < 64) head.append(buf, static_cast<size_t>(n));
  }
  closesocket(s);
  // "HTTP/1.1 200 OK"
  size_t space = head.find(' ');
  if (head.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || head.size() < space + 4)
    return "no reply";
  return head.substr(space + 1, 3);
}

void sendLoop() {
  Watcher& w = state();
  WSADATA wsa;
  bool sockets = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  for (;;) {
    std::string target, secret;
    {
      std::unique_lock<std::mutex> l(w.mu);
      w.wake.wait(l, [&] { return w.stopping || !w.queue.empty(); });
      if (w.stopping) break;
      secret = w.secret;
      target = std::move(w.queue.front());
      w.queue.pop_front();
    }
    std::string result = "sockets unavailable";
    int attempt = 0;
    DWORD pause = kFirstRetryMs;
    while (sockets && ++attempt <= kAttempts) {
      bool connected = false;
      result = sendRequest(w.port, secret, target, connected);
      if (connected) break;
      std::unique_lock<std::mutex> l(w.mu);
      if (w.wake.wait_for(l, std::chrono::milliseconds(pause), [&] { return w.stopping; })) break;
      pause = pause * 2 > kMaxRetryMs ? kMaxRetryMs : pause * 2;
    }
    trace("report", field("request", target) + field("result", result) +
                        field("attempts", std::to_string(attempt)));
  }
  if (sockets) WSACleanup();
}

// ---- watching

bool isBrowser(HANDLE process) {
  wchar_t path[2048];
  DWORD size = 2048;
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) return false;
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  for (const wchar_t* browser : kBrowsers)
    if (CompareStringOrdinal(name, -1, browser, -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

bool isBrowserProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  bool browser = isBrowser(process);
  CloseHandle(process);
  return browser;
}

bool isTopLevel(HWND hwnd) {
  return GetAncestor(hwnd, GA_PARENT) == GetDesktopWindow();
}

// A window the user sees as a program's window: top-level, visible, without an owner, not a
// tool window.
bool isMainWindow(HWND hwnd) {
  return isTopLevel(hwnd) && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER) &&
         !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

void CALLBACK onProcessEnded(void* context, BOOLEAN) {
  PostThreadMessageW(state().watcherThreadId, kProcessEnded,
                     static_cast<WPARAM>(reinterpret_cast<uintptr_t>(context)), 0);
}

// Reports the main window of a browser process that is not tracked yet, and starts watching
// for that process's end.
void report(DWORD pid, HWND hwnd) {
  Watcher& w = state();
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return;
  HANDLE wait = nullptr;
  // While the handle is open the identifier cannot be given to another process.
  if (!isBrowser(process) || WaitForSingleObject(process, 0) != WAIT_TIMEOUT ||
      !RegisterWaitForSingleObject(&wait, process, onProcessEnded,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(pid)), INFINITE,
                                   WT_EXECUTEONLYONCE)) {
    CloseHandle(process);
    return;
  }
  w.tracked[pid] = {process, wait};
  w.pending.erase(pid);
  uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
  enqueue("/newProcess?p=" + std::to_string(pid) + "&wh=" + std::to_string(handle));
}

BOOL CALLBACK onPendingWindow(HWND hwnd, LPARAM) {
  Watcher& w = state();
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (w.pending.count(pid) && isMainWindow(hwnd)) report(pid, hwnd);
  return TRUE;
}

void CALLBACK onRecheck(HWND, UINT, UINT_PTR, DWORD) {
  Watcher& w = state();
  EnumWindows(onPendingWindow, 0);
  ULONGLONG now = GetTickCount64();
  for (auto it = w.pending.begin(); it != w.pending.end();)
    it = it->second <= now ? w.pending.erase(it) : std::next(it);
  if (w.pending.empty() && w.recheckTimer) {
    KillTimer(nullptr, w.recheckTimer);
    w.recheckTimer = 0;
  }
}

// Any event of a window: looks at the top-level window it belongs to. A browser's top-level
// window that is not a main window yet (created hidden, shown later) puts the process on the
// list that a short timer looks at again, because not every system announces the showing.
void look(HWND hwnd) {
  Watcher& w = state();
  HWND top = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  if (!top) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(top, &pid);
  if (pid == 0 || pid == GetCurrentProcessId() || w.tracked.count(pid)) return;
  if (isMainWindow(top)) {
    report(pid, top);
    return;
  }
  if (!isTopLevel(top) || w.pending.count(pid) || !isBrowserProcess(pid)) return;
  w.pending[pid] = GetTickCount64() + kPendingMs;
  if (!w.recheckTimer) w.recheckTimer = SetTimer(nullptr, 0, kRecheckMs, onRecheck);
}

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
  look(hwnd);
}

BOOL CALLBACK onExistingWindow(HWND hwnd, LPARAM) {
  look(hwnd);
  return TRUE;
}

void untrack(std::map<DWORD, Tracked>::iterator it) {
  UnregisterWaitEx(it->second.wait, INVALID_HANDLE_VALUE);  // waits for a running callback
  CloseHandle(it->second.process);
  state().tracked.erase(it);
}

void processEnded(DWORD pid) {
  Watcher& w = state();
  auto it = w.tracked.find(pid);
  if (it == w.tracked.end()) return;
  untrack(it);
  enqueue("/delProcess?p=" + std::to_string(pid));
}

void watchLoop(std::promise<void> ready) {
  Watcher& w = state();
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists now
  w.watcherThreadId = GetCurrentThreadId();
  // Creation, showing and focus of windows (and the events between them); the callbacks run
  // on this thread while it waits for messages.
  w.hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_FOCUS, nullptr, onWinEvent, 0, 0,
                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  if (!w.hook) trace("hook-failed", field("error", std::to_string(GetLastError())));
  EnumWindows(onExistingWindow, 0);  // browsers that were open before
  ready.set_value();
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == kProcessEnded)
      processEnded(static_cast<DWORD>(msg.wParam));
    else
      DispatchMessageW(&msg);
  }
  if (w.hook) UnhookWinEvent(w.hook);
  w.hook = nullptr;
  if (w.recheckTimer) KillTimer(nullptr, w.recheckTimer);
  w.recheckTimer = 0;
  w.pending.clear();
  while (!w.tracked.empty()) untrack(w.tracked.begin());
}

void stop() {
  Watcher& w = state();
  while (!PostThreadMessageW(w.watcherThreadId, WM_QUIT, 0, 0)) Sleep(10);
  w.watcher.join();
  {
    std::lock_guard<std::mutex> l(w.mu);
    w.stopping = true;
    w.queue.clear();  // nothing more goes out after Destroy
  }
  w.wake.notify_all();
  w.sender.join();
  w.running = false;
  FreeLibrary(w.self);  // the caller's own reference keeps the module loaded
  w.self = nullptr;
}

}  // namespace

extern "C" __declspec(dllexport) uintptr_t InitProcessEvent(uintptr_t port) {
  trace("InitProcessEvent", field("port", std::to_string(port)));
  Watcher& w = state();
  std::lock_guard<std::mutex> life(w.lifeMu);
  if (w.running) stop();  // called again: start over with the new port
  if (port == 0 || port > 65535) return 1;
  // Keep the module loaded while its threads run, even if it is freed without Destroy.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&InitProcessEvent), &w.self))
    return 1;
  w.port = static_cast<uint16_t>(port);
  {
    std::lock_guard<std::mutex> l(w.mu);
    w.stopping = false;
    w.queue.clear();
  }
  w.sender = std::thread(sendLoop);
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  w.watcher = std::thread(watchLoop, std::move(ready));
  started.wait();
  w.running = true;
  return 0;
}

// The secret that VARNOK's server wants on every report: printable ASCII, at most 256
// characters. Called before InitProcessEvent; a value that does not fit is refused (1).
extern "C" __declspec(dllexport) uintptr_t SetProcessEventSecret(const char* secret) {
  if (!secret) return 1;
  std::string value;
  for (const char* c = secret; *c; ++c) {
    if (*c < 0x21 || *c > 0x7E || value.size() == 256) return 1;
    value += *c;
  }
  Watcher& w = state();
  std::lock_guard<std::mutex> l(w.mu);
  w.secret = std::move(value);
  return 0;
}

extern "C" __declspec(dllexport) uintptr_t DestroyProcessEvent() {
  trace("DestroyProcessEvent", "");
  Watcher& w = state();
  std::lock_guard<std::mutex> life(w.lifeMu);
  if (w.running) stop();
  return 0;
}
