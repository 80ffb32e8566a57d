// Cost of one process list and one service list through WMI, beside the same lists taken
// natively (Tool Help snapshot; service control manager), measured in one run. Each kind is
// taken once before timing, then the WMI and native versions alternate; medians are printed.
//   inventory_bench [runs]   (default 20)
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "control/inventory.h"
#include "port/win/text_win.h"

namespace {

using varnok::Win32_Process;
using varnok::Win32_Service;

std::vector<Win32_Process> nativeProcesses() {
  std::vector<Win32_Process> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    Win32_Process p;
    p.ProcessId = e.th32ProcessID;
    p.Name = varnok::port::toUtf8(e.szExeFile);
    out.push_back(std::move(p));
  }
  CloseHandle(snap);
  return out;
}

const char* stateText(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "Stopped";
    case SERVICE_START_PENDING:
      return "Start Pending";
    case SERVICE_STOP_PENDING:
      return "Stop Pending";
    case SERVICE_RUNNING:
      return "Running";
    case SERVICE_CONTINUE_PENDING:
      return "Continue Pending";
    case SERVICE_PAUSE_PENDING:
      return "Pause Pending";
    case SERVICE_PAUSED:
      return "Paused";
  }
  return "Unknown";
}

std::vector<Win32_Service> nativeServices() {
  std::vector<Win32_Service> out;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (!scm) return out;
  std::vector<BYTE> buf;
  DWORD needed = 0, count = 0, resume = 0;
  for (;;) {
    BOOL ok = EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                    buf.data(), static_cast<DWORD>(buf.size()), &needed, &count,
                                    &resume, nullptr);
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      const SERVICE_STATUS_PROCESS& st = entries[i].ServiceStatusProcess;
      Win32_Service s;
      s.ProcessId = st.dwProcessId;
      s.AcceptStop =
          st.dwCurrentState == SERVICE_RUNNING && (st.dwControlsAccepted & SERVICE_ACCEPT_STOP);
      s.Name = varnok::port::toUtf8(entries[i].lpServiceName);
      s.Caption = varnok::port::toUtf8(entries[i].lpDisplayName);
      s.State = stateText(st.dwCurrentState);
      out.push_back(std::move(s));
    }
    if (ok) break;
    if (GetLastError() != ERROR_MORE_DATA) break;
    buf.resize(std::max<size_t>(needed, buf.size() * 2));
  }
  CloseServiceHandle(scm);
  return out;
}

double millis(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pair {
  const char* what;
  std::function<size_t()> wmi, native;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const Pair pairs[] = {
      {"processes",
       [] {
         varnok::processList l = varnok::getCurrProcess();
         if (l.err) std::printf("  WMI error: %s\n", l.err->c_str());
         return l.list.size();
       },
       [] { return nativeProcesses().size(); }},
      {"services",
       [] {
         varnok::serviceList l = varnok::getCurrService();
         if (l.err) std::printf("  WMI error: %s\n", l.err->c_str());
         return l.list.size();
       },
       [] { return nativeServices().size(); }},
  };
  std::printf("median of %d runs each, WMI and native alternating\n", runs);
  std::printf("%-10s %8s %12s %8s %12s %8s\n", "list", "WMI n", "WMI ms", "native n", "native ms",
              "ratio");
  for (const Pair& p : pairs) {
    double firstWmi = millis([&] { p.wmi(); });
    p.native();
    std::vector<double> wmi, native;
    size_t nWmi = 0, nNative = 0;
    for (int i = 0; i < runs; ++i) {
      wmi.push_back(millis([&] { nWmi = p.wmi(); }));
      native.push_back(millis([&] { nNative = p.native(); }));
    }
    double mw = median(wmi), mn = median(native);
    std::printf("%-10s %8zu %12.2f %8zu %12.3f %8.1f\n", p.what, nWmi, mw, nNative, mn,
                mn > 0 ? mw / mn : 0.0);
    std::printf("  (first WMI query, untimed above: %.1f ms)\n", firstWmi);
  }
  return 0;
}
