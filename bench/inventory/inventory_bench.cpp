// Cost of the inventory, measured in one run, each figure the median of alternating runs:
//  - one process list and one service list as WMI gives them (the queries the inventory used
//    to ask, results read into records), as the inventory takes them now (Windows' own
//    enumeration with each process's path and command line and each service's
//    configuration), and the bare enumeration (snapshot names; the service manager's status
//    list, no configuration);
//  - "/getTargetList" with 0, 20 and 200 profiles beside the two lists it needs;
//  - a capture's snapshot ("/getProcess?req=start").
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

#include "actions/capture_snapshot.h"
#include "control/inventory.h"
#include "control/pass_runner.h"
#include "port/win/text_win.h"
#include "port/wmi.h"
#include "store/target_store.h"
#include "web/handlers.h"

namespace {

using varnok::Win32_Process;
using varnok::Win32_Service;

// ---- the bare enumeration: names and states only, nothing asked of a process or a service

size_t bareProcesses() {
  // Counts one per entry walked; n is bumped in the loop's step, after each entry's body has run.
  size_t n = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  // Each name is converted to UTF-8 and then dropped, so the bare figure still includes the text
  // conversion but not any per-process query.
  std::string name;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e), ++n)
    name = varnok::port::toUtf8(e.szExeFile);
  CloseHandle(snap);
  return n;
}

// Counts services from the service manager's status list, with no per-service configuration read.
size_t bareServices() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (!scm) return 0;
  // The buffer starts empty, so the first call reports ERROR_MORE_DATA and the byte size it needs.
  // For example, count 0 and needed 40000 grow the buffer to 40000 bytes, and the next call fills
  // it.
  std::vector<BYTE> buf;
  DWORD needed = 0, count = 0, resume = 0;
  size_t n = 0;
  for (;;) {
    // resume carries over between calls, so a later call continues after the entries already
    // returned instead of repeating them.
    BOOL ok = EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                    buf.data(), static_cast<DWORD>(buf.size()), &needed, &count,
                                    &resume, nullptr);
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
    std::string name;
    for (DWORD i = 0; i < count; ++i, ++n) name = varnok::port::toUtf8(entries[i].lpServiceName);
    // Stops on a call that succeeds, which is the last batch, or on any other error; in that case
    // n keeps what was counted so far.
    if (ok || GetLastError() != ERROR_MORE_DATA) break;
    // Grows to whichever is larger, the reported need or double the current size, so repeated
    // ERROR_MORE_DATA replies still make progress.
    buf.resize(std::max<size_t>(needed, buf.size() * 2));
  }
  CloseServiceHandle(scm);
  return n;
}

// ---- the WMI queries the inventory used to ask, read into records

std::string text(const varnok::port::WmiValue& v) {
  // Any non-text value, such as a null CommandLine, is read as an empty string.
  return v.kind == varnok::port::WmiValue::Text ? v.text : "";
}

size_t wmiProcesses() {
  // The column list fixes the order of each row, and the records below index rows by that
  // position.
  varnok::port::WmiRows r = varnok::port::wmiQuery(
      "SELECT ProcessId, Name, CommandLine, Status, Description FROM Win32_Process",
      {"ProcessId", "Name", "CommandLine", "Status", "Description"});
  // A query error is printed, but the function still returns however many rows came back, possibly
  // none.
  if (r.err) std::printf("  WMI error: %s\n", r.err->c_str());
  std::vector<Win32_Process> list;
  for (const auto& row : r.rows)
    list.push_back({static_cast<uint32_t>(row[0].integer), text(row[1]), text(row[2]), text(row[3]),
                    text(row[4])});
  return list.size();
}

size_t wmiServices() {
  varnok::port::WmiRows r = varnok::port::wmiQuery(
      "SELECT ProcessId, AcceptStop, Name, Caption, PathName, State, Description FROM "
      "Win32_Service",
      {"ProcessId", "AcceptStop", "Name", "Caption", "PathName", "State", "Description"});
  if (r.err) std::printf("  WMI error: %s\n", r.err->c_str());
  std::vector<Win32_Service> list;
  for (const auto& row : r.rows)
    list.push_back({static_cast<uint32_t>(row[0].integer), row[1].boolean, text(row[2]),
                    text(row[3]), text(row[4]), text(row[5]), text(row[6])});
  return list.size();
}

// ---- timing

double millis(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// An odd count gives the middle value; an even count gives the mean of the two middle values, so
// sorted {1, 2, 3, 5} gives 2.5. main keeps runs at least 1, so v is never empty here.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The medians of fs, run in turn runs times after one untimed round.
std::vector<double> alternate(int runs, const std::vector<std::function<void()>>& fs) {
  // This untimed first round warms caches and connections before any figure is taken.
  for (const auto& f : fs) f();
  std::vector<std::vector<double>> times(fs.size());
  // Each round times every function once, in order, so a slow moment of the machine falls on all
  // versions alike rather than on one.
  for (int i = 0; i < runs; ++i)
    for (size_t k = 0; k < fs.size(); ++k) times[k].push_back(millis(fs[k]));
  std::vector<double> out;
  for (const auto& t : times) out.push_back(median(t));
  return out;
}

// n profiles of three programs and two services each, a few of them running here.
std::vector<varnok::oneTarget> profiles(int n) {
  // Profile names are built from i, so each of the n profiles differs from the others.
  std::vector<varnok::oneTarget> out;
  for (int i = 0; i < n; ++i) {
    varnok::oneTarget t;
    t.SiteName = "site" + std::to_string(i) + ".example";
    std::vector<Win32_Process> p;
    for (int k = 0; k < 3; ++k)
      p.push_back({0, "plug" + std::to_string(i) + "_" + std::to_string(k) + ".exe",
                   "C:\\Program Files\\Vendor" + std::to_string(i) + "\\plug.exe /tray", "", ""});
    // Every fourth profile (i = 0, 4, …) names services.exe, and every third (i = 0, 3, …) names
    // RpcSs. With 20 profiles that gives 5 and 7 of them.
    p[0].Name = i % 4 == 0 ? "services.exe" : p[0].Name;
    std::vector<Win32_Service> s(2);
    s[0].Name = i % 3 == 0 ? "RpcSs" : "PlugSvc" + std::to_string(i);
    s[1].Name = "PlugGuard" + std::to_string(i);
    t.Process = p;
    // Of the two services, the first goes to Service and the second to NsService.
    t.Service = std::vector<Win32_Service>{s[0]};
    t.NsService = std::vector<Win32_Service>{s[1]};
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // A zero or unreadable count from atoi becomes 1, not 0.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::printf("median of %d runs each, the versions alternating\n\n", runs);

  size_t nBareP = 0, nP = 0, nWmiP = 0, nBareS = 0, nS = 0, nWmiS = 0;
  // The order of these functions fixes the indexes of lists: 0–2 are processes by WMI, now and
  // bare, and 3–5 are services in the same order.
  auto lists = alternate(runs, {
                                   [&] { nWmiP = wmiProcesses(); },
                                   [&] { nP = varnok::getCurrProcess().list.size(); },
                                   [&] { nBareP = bareProcesses(); },
                                   [&] { nWmiS = wmiServices(); },
                                   [&] { nS = varnok::getCurrService().list.size(); },
                                   [&] { nBareS = bareServices(); },
                               });
  std::printf("%-10s %10s %10s %12s %10s %10s\n", "list", "WMI ms", "now ms", "bare ms", "WMI/now",
              "now/bare");
  // A WMI/now ratio above 1 means the WMI query took longer than the current inventory.
  std::printf("%-10s %10.2f %10.2f %12.2f %10.1f %10.1f   (%zu, %zu, %zu rows)\n", "processes",
              lists[0], lists[1], lists[2], lists[0] / lists[1], lists[1] / lists[2], nWmiP, nP,
              nBareP);
  std::printf("%-10s %10.2f %10.2f %12.2f %10.1f %10.1f   (%zu, %zu, %zu rows)\n", "services",
              lists[3], lists[4], lists[5], lists[3] / lists[4], lists[4] / lists[5], nWmiS, nS,
              nBareS);
  std::printf("%-10s %10.2f %10.2f %12.2f %10.1f %10.1f\n\n", "both", lists[0] + lists[3],
              lists[1] + lists[4], lists[2] + lists[5],
              (lists[0] + lists[3]) / (lists[1] + lists[4]),
              (lists[1] + lists[4]) / (lists[2] + lists[5]));

  varnok::captureSnapshot captured;
  varnok::activityLog activity;
  varnok::profileStore store;
  varnok::passRunner passes(activity);
  // The context only points at the locals above, so they must stay alive through every request
  // below.
  varnok::webContext ctx;
  ctx.profiles = &store;
  ctx.passes = &passes;
  ctx.activity = &activity;
  ctx.capture = &captured;
  // A default request with no query is passed to /getTargetList.
  varnok::webRequest req;
  std::printf("%-28s %10s %16s %8s %10s\n", "request", "ms", "its two lists ms", "ratio",
              "reply KiB");
  for (int n : {0, 20, 200}) {
    // Each size replaces the store's whole profile list before its timings.
    store.setProfiles(profiles(n));
    size_t bytes = 0;
    auto t = alternate(runs, {
                                 [&] {
                                   varnok::webReply reply;
                                   varnok::getTargetList(ctx, req, reply);
                                   // bytes holds the reply size from the last timed run.
                                   bytes = reply.body.size();
                                 },
                                 [&] {
                                   // The baseline is the two lists the request needs, timed in
                                   // turn with it.
                                   varnok::getCurrProcess();
                                   varnok::getCurrService();
                                 },
                             });
    std::printf("%-28s %10.2f %16.2f %8.2f %10.1f\n",
                ("/getTargetList, " + std::to_string(n) + " profiles").c_str(), t[0], t[1],
                t[0] / t[1], bytes / 1024.0);
  }
  varnok::webRequest capture;
  // This query makes getProcess take a capture's snapshot.
  capture.query = "req=start";
  size_t bytes = 0;
  auto t = alternate(runs, {
                               [&] {
                                 varnok::webReply reply;
                                 varnok::getProcess(ctx, capture, reply);
                                 bytes = reply.body.size();
                               },
                               [&] {
                                 varnok::getCurrProcess();
                                 varnok::getCurrService();
                               },
                           });
  // Reply size is reported in KiB, as bytes divided by 1024.
  std::printf("%-28s %10.2f %16.2f %8.2f %10.1f\n", "/getProcess?req=start", t[0], t[1],
              t[0] / t[1], bytes / 1024.0);
  return 0;
}
