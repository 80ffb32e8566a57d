// Stop and start passes over one profile of 20 services and 20 programs, under Wine, beside the
// same work done by direct calls and by the command-line tools, in one run over the same
// fixtures:
//   pass    the engine's passes (runStopPass, runStartPass), with their inventory, guard and
//           session checks;
//   direct  ControlService for every service, then waiting until each has stopped, and
//           TerminateProcess for every program (a start: StartServiceW, waiting until each
//           runs, and CreateProcessW for every program);
//   tools   NET STOP / NET START for every service and TASKKILL /PID .. /F for every program,
//           each waited for (the programs start as in direct).
// Each is measured twice, in turn (--no-tools: pass and direct only, three rounds). Then what a
// pass's one look at the machine costs beside the inventory's two full lists. Run it from the
// build tree under Wine (scripts/wine-run.sh build/windows/bench/pass_bench.exe); it uses the
// test service and plug-in program built in tests/win.
//
// A start pass starts programs as the user at the desktop, the account of the session's shell,
// and none where the session has no shell. Wine starts its shell (explorer.exe /desktop) only
// once some program of the session asks for the desktop window, so the benchmark asks for it
// first and waits until the shell runs.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "control/engine.h"
#include "control/guard.h"
#include "control/inventory.h"
#include "control/plugin_launch.h"
#include "control/services.h"
#include "port/desktop_user.h"
#include "port/process_end.h"
#include "port/win/text_win.h"
#include "services/shell.h"
#include "store/config.h"

namespace fs = std::filesystem;
using namespace varnok;

namespace {

constexpr int kCount = 20;

std::wstring exeDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

struct fixtures {
  SC_HANDLE scm = nullptr;
  std::vector<SC_HANDLE> services;
  std::vector<std::wstring> serviceNames, programPaths, programImages;
  oneTarget profile;
};

DWORD stateOf(SC_HANDLE svc) {
  SERVICE_STATUS st{};
  QueryServiceStatus(svc, &st);
  return st.dwCurrentState;
}

// Polls every service until each is in state, at most 30 s.
void waitAll(const fixtures& f, DWORD state) {
  for (int i = 0; i < 3000; ++i) {
    bool all = true;
    for (SC_HANDLE svc : f.services) all = all && stateOf(svc) == state;
    if (all) return;
    Sleep(10);
  }
  std::fprintf(stderr, "services did not reach state %lu\n", state);
}

std::vector<DWORD> programPids(const fixtures& f) {
  std::vector<DWORD> pids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    for (const std::wstring& image : f.programImages)
      if (_wcsicmp(e.szExeFile, image.c_str()) == 0) pids.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return pids;
}

void startPrograms(const fixtures& f) {
  for (const std::wstring& path : f.programPaths) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + path + L"\" -tray";
    if (CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
}

void endProgramsDirect(const fixtures& f) {
  std::vector<HANDLE> handles;
  for (DWORD pid : programPids(f)) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p) continue;
    TerminateProcess(p, 1);
    handles.push_back(p);
  }
  for (HANDLE p : handles) {
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
}

// Waits until every program runs (a start) or none does (a stop), at most 10 s, so that each
// measurement begins from the same state.
void settlePrograms(const fixtures& f, bool running) {
  for (int i = 0; i < 1000; ++i) {
    size_t n = programPids(f).size();
    if (running ? n >= f.programImages.size() : n == 0) return;
    Sleep(10);
  }
}

double seconds(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool withTools = !(argc > 1 && std::string(argv[1]) == "--no-tools");
  {
    port::AccountResult user = port::desktopUser();
    std::printf("the session's shell at start: %s\n",
                user.err ? user.err->c_str() : ("runs, as " + user.userId).c_str());
    GetDesktopWindow();
    for (int i = 0; i < 200 && user.err; ++i) {
      Sleep(50);
      user = port::desktopUser();
    }
    std::printf("after asking for the desktop window: %s\n",
                user.err ? user.err->c_str() : ("runs, as " + user.userId).c_str());
  }
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir =
      std::wstring(tmp) + L"varnok-pass-bench-" + std::to_wstring(GetCurrentProcessId());
  fs::create_directories(dir);
  std::wstring source = exeDir() + L"\\..\\tests\\win";

  fixtures f;
  f.scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  f.profile.SiteName = "bench";
  f.profile.Process.emplace();
  f.profile.Service.emplace();
  for (int i = 0; i < kCount; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"VarnokBench%02d", i);
    std::wstring exe = dir + L"\\" + name + L".exe";
    fs::copy_file(source + L"\\varnok_test_service.exe", exe, fs::copy_options::overwrite_existing);
    std::wstring bin = L"\"" + exe + L"\"";
    if (SC_HANDLE old = OpenServiceW(f.scm, name, DELETE)) {  // left by a run cut short
      DeleteService(old);
      CloseServiceHandle(old);
    }
    SC_HANDLE svc = CreateServiceW(f.scm, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, bin.c_str(), nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    if (!svc) {
      std::fprintf(stderr, "cannot create service %d: %lu\n", i, GetLastError());
      return 1;
    }
    f.services.push_back(svc);
    f.serviceNames.push_back(name);
    StartServiceW(svc, 0, nullptr);
    Win32_Service s;
    s.Name = port::toUtf8(name);
    s.AcceptStop = true;
    f.profile.Service->push_back(s);

    wchar_t prog[32];
    swprintf(prog, 32, L"vbplug%02d.exe", i);
    std::wstring progPath = dir + L"\\" + prog;
    fs::copy_file(source + L"\\varnok_test_plugin.exe", progPath,
                  fs::copy_options::overwrite_existing);
    f.programPaths.push_back(progPath);
    f.programImages.push_back(prog);
    f.profile.Process->push_back(
        {0, port::toUtf8(prog), port::toUtf8(progPath) + " -tray", "", ""});
  }
  waitAll(f, SERVICE_RUNNING);
  startPrograms(f);
  settlePrograms(f, true);
  appConfig.store(defaultConfig());  // notices off: only the work is timed
  uninstallerRecord uninstallers;    // what the stop passes below start
  OptList<oneTarget> targets = std::vector<oneTarget>{f.profile};
  const std::string net = systemToolPath("net.exe"), taskkill = systemToolPath("taskkill.exe");

  struct way {
    const char* name;
    std::function<void()> stop, start;
  };
  const way ways[] = {
      {"pass",
       [&] {
         passCounts c = runStopPass(uninstallers, targets);
         if (c.services != kCount || c.programs != kCount)
           std::fprintf(stderr, "stop pass counted %d programs, %d services\n", c.programs,
                        c.services);
       },
       [&] {
         passCounts c = runStartPass(targets);
         if (c.services != kCount || c.programs != kCount)
           std::fprintf(stderr, "start pass counted %d programs, %d services\n", c.programs,
                        c.services);
       }},
      {"direct",
       [&] {
         for (SC_HANDLE svc : f.services) {
           SERVICE_STATUS st{};
           ControlService(svc, SERVICE_CONTROL_STOP, &st);
         }
         waitAll(f, SERVICE_STOPPED);
         endProgramsDirect(f);
       },
       [&] {
         for (SC_HANDLE svc : f.services) StartServiceW(svc, 0, nullptr);
         waitAll(f, SERVICE_RUNNING);
         startPrograms(f);
       }},
      {"tools",
       [&] {
         for (const std::wstring& name : f.serviceNames)
           execCommandRun(net, {"stop", port::toUtf8(name)});
         for (DWORD pid : programPids(f))
           execCommandRun(taskkill, {"/PID", std::to_string(pid), "/F"});
       },
       [&] {
         for (const std::wstring& name : f.serviceNames)
           execCommandRun(net, {"start", port::toUtf8(name)});
         startPrograms(f);
       }},
  };

  std::printf("profile: %d services, %d programs (all running before each stop)\n", kCount, kCount);
  std::printf("%-7s %-6s %9s %9s\n", "way", "round", "stop s", "start s");
  std::fflush(stdout);
  double sum[3][2] = {};
  const int ways_run = withTools ? 3 : 2;
  for (int round = 1; round <= (withTools ? 2 : 3); ++round) {
    for (int w = 0; w < ways_run; ++w) {
      double stop = seconds(ways[w].stop);
      waitAll(f, SERVICE_STOPPED);
      settlePrograms(f, false);
      double start = seconds(ways[w].start);
      waitAll(f, SERVICE_RUNNING);
      settlePrograms(f, true);
      sum[w][0] += stop;
      sum[w][1] += start;
      std::printf("%-7s %-6d %9.3f %9.3f\n", ways[w].name, round, stop, start);
      std::fflush(stdout);
    }
  }
  std::printf("pass / direct: stop x%.2f, start x%.2f", sum[0][0] / sum[1][0],
              sum[0][1] / sum[1][1]);
  if (withTools)
    std::printf("; tools / direct: stop x%.2f, start x%.2f", sum[2][0] / sum[1][0],
                sum[2][1] / sum[1][1]);
  std::printf("\n");

  // What a pass's own look at the machine costs on its own, measured right after, five times
  // in turn (medians): one walk of the process table with the paths of the profile's programs,
  // the status list with the profile's services' programs, and the guard's judgement of both;
  // beside the inventory's two full lists and the guard's own read of the table, which a pass
  // took before.
  guardScope scope = scopeOf(targets);
  std::vector<double> look, full;
  for (int i = 0; i < 5; ++i) {
    look.push_back(seconds([&] {
      port::ProcessTable table = port::processTable(tableAskFor(scope));
      std::vector<Win32_Process> procs = processesOf(table);
      std::vector<Win32_Service> svcs = getServiceStates(scope.serviceNames).list;
      judgeLive(procs, svcs, table, scope);
    }));
    full.push_back(seconds([&] {
      std::vector<Win32_Process> procs = getCurrProcess().list;
      std::vector<Win32_Service> svcs = getCurrService().list;
      judgeLive(procs, svcs, scope);
    }));
  }
  std::sort(look.begin(), look.end());
  std::sort(full.begin(), full.end());
  std::printf(
      "one pass's look at the machine: %.3f s; both full lists and the guard's table: "
      "%.3f s (x%.2f)\n",
      look[2], full[2], look[2] / full[2]);
  // Where a stop pass's time goes: its three parts done one after the other with the functions
  // it uses, from the same state (everything running), twice.
  for (int round = 1; round <= 2; ++round) {
    std::set<std::string> serviceSet, programSet;
    for (const Win32_Service& s : *f.profile.Service) serviceSet.insert(s.Name);
    for (const Win32_Process& p : *f.profile.Process) programSet.insert(p.Name);
    double lookPart = seconds([&] {
      port::ProcessTable table = port::processTable(tableAskFor(scope));
      std::vector<Win32_Process> procs = processesOf(table);
      std::vector<Win32_Service> svcs = getServiceStates(scope.serviceNames).list;
      judgeLive(procs, svcs, table, scope);
    });
    double servicePart = seconds([&] { stopServices(serviceSet, {}); });
    double programPart = seconds([&] {
      sessionProcesses own = ownSessionProcesses(programSet);
      std::vector<port::ProcessToEnd> ends;
      for (const auto& [name, pids] : own.byName)
        for (uint32_t pid : pids) ends.push_back({pid, name});
      port::endProcesses(ends, std::chrono::milliseconds(5000));
    });
    std::printf("a stop pass in parts, round %d: look %.3f s, services %.3f s, programs %.3f s\n",
                round, lookPart, servicePart, programPart);
    waitAll(f, SERVICE_STOPPED);
    settlePrograms(f, false);
    for (SC_HANDLE svc : f.services) StartServiceW(svc, 0, nullptr);
    waitAll(f, SERVICE_RUNNING);
    startPrograms(f);
    settlePrograms(f, true);
  }

  // And a whole stop pass that finds everything running but may end nothing: a profile whose
  // names match the running programs and services only in letter case.
  oneTarget other = f.profile;
  for (Win32_Process& p : *other.Process) p.Name[0] = static_cast<char>(p.Name[0] - 'a' + 'A');
  for (Win32_Service& s : *other.Service) s.Name[0] = static_cast<char>(s.Name[0] - 'A' + 'a');
  OptList<oneTarget> nothing = std::vector<oneTarget>{other};
  std::printf("stop pass with nothing to do over the same machine: %.3f s\n",
              seconds([&] { runStopPass(uninstallers, nothing); }));

  // Clean up: programs, services, files.
  endProgramsDirect(f);
  for (SC_HANDLE svc : f.services) {
    SERVICE_STATUS st{};
    ControlService(svc, SERVICE_CONTROL_STOP, &st);
  }
  waitAll(f, SERVICE_STOPPED);
  for (SC_HANDLE svc : f.services) {
    DeleteService(svc);
    CloseServiceHandle(svc);
  }
  CloseServiceHandle(f.scm);
  Sleep(500);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
