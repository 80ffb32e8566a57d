#include <windows.h>

#include <psapi.h>

#include "port/process_memory.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

Error askWorkingSet(DWORD access, uint32_t pid, uint64_t& bytes) {
  HANDLE h = OpenProcess(access, FALSE, pid);
  if (!h) return "OpenProcess: " + errorText(GetLastError());
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  Error err;
  if (K32GetProcessMemoryInfo(h, &counters, sizeof counters)) {
    bytes = counters.WorkingSetSize;
  } else {
    err = "GetProcessMemoryInfo: " + errorText(GetLastError());
  }
  CloseHandle(h);
  return err;
}

}  // namespace

WorkingSet processWorkingSet(uint32_t pid) {
  // The idle process and the system process have no working set of their own to tell.
  if (pid == 0) return {0, "process 0 has no working set"};
  uint64_t bytes = 0;
  // The documented access: limited query information with the right to read its memory.
  Error err = askWorkingSet(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, pid, bytes);
  if (!err) return {bytes, std::nullopt};
  // A protected process (as many keyboard and anti-tamper plug-ins make theirs) refuses the
  // read right, yet may still answer its counters to limited query access alone.
  uint64_t limited = 0;
  if (!askWorkingSet(PROCESS_QUERY_LIMITED_INFORMATION, pid, limited))
    return {limited, std::nullopt};
  return {0, err};
}

}  // namespace varnok::port
