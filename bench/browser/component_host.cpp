// Hosts ProcessEvent.dll alone, as VARNOK does, for a while, and prints the processor time the
// host used (all of it the component's: the host's own thread sleeps) and its thread count.
//
//   component_host.exe DLL SECONDS [--init | --no-init]
//
// The component reports to a loopback port that nothing answers. --no-init loads the
// component without starting it: the baseline.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

double processorMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](FILETIME f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

int threadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) {
    std::printf("usage: component_host.exe DLL SECONDS [--no-init]\n");
    return 2;
  }
  bool init = !(argc > 3 && std::wstring(argv[3]) == L"--no-init");
  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) {
    std::printf("component_host: the component cannot be loaded\n");
    return 1;
  }
  auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
  auto start = reinterpret_cast<uintptr_t (*)(uintptr_t)>(entry("InitProcessEvent"));
  auto stop = reinterpret_cast<uintptr_t (*)()>(entry("DestroyProcessEvent"));
  if (!start || !stop) {
    std::printf("component_host: the component cannot be loaded\n");
    return 1;
  }
  double before = processorMs();
  if (init) start(9);  // a port that nothing listens on
  std::printf("ready\n");
  std::fflush(stdout);
  int threads = threadCount();
  Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
  double used = processorMs() - before;
  if (init) stop();
  std::printf("component %s: %.0f ms of processor time in %d s, %d threads\n",
              init ? "running" : "loaded, not started", used, _wtoi(argv[2]), threads);
  return 0;
}
