// Stop and start passes over one profile of 20 services and 20 programs, under Wine: the
// wall time of each pass beside the summed time of the child processes it ran (NET and
// TASKKILL waited for; programs until created), from the diagnostic trace. The difference is
// what the engine itself costs: the inventory queries, the running-process questions of the
// start pass and its own work. Run it from the build
// tree under Wine (scripts/wine-run.sh build/windows/bench/pass_bench.exe); it uses the test
// service and plug-in program built in tests/win.
#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/engine.h"
#include "control/inventory.h"
#include "port/win/text_win.h"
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

double sumLaunchSeconds(const std::wstring& trace, size_t& offset) {
  std::ifstream in{fs::path(trace), std::ios::binary};
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  double total = 0;
  while (std::getline(in, line)) {
    offset += line.size() + 1;
    if (line.find("\"launch-ended\"") == std::string::npos) continue;
    size_t at = line.find("\"microseconds\":\"");
    if (at != std::string::npos) total += std::stod(line.substr(at + 16)) / 1e6;
  }
  return total;
}

int countLaunches(const std::wstring& trace, size_t from) {
  std::ifstream in{fs::path(trace), std::ios::binary};
  in.seekg(static_cast<std::streamoff>(from));
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find("\"launch-ended\"") != std::string::npos) ++n;
  return n;
}

void waitRunning(SC_HANDLE svc) {
  for (int i = 0; i < 100; ++i) {
    SERVICE_STATUS st{};
    QueryServiceStatus(svc, &st);
    if (st.dwCurrentState == SERVICE_RUNNING) return;
    Sleep(50);
  }
}

}  // namespace

int main() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir =
      std::wstring(tmp) + L"varnok-pass-bench-" + std::to_wstring(GetCurrentProcessId());
  fs::create_directories(dir);
  std::wstring trace = dir + L"\\trace.log";
  SetEnvironmentVariableW(L"VARNOK_TRACE", trace.c_str());  // before the first trace line

  std::wstring fixtures = exeDir() + L"\\..\\tests\\win";
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  oneTarget t;
  t.SiteName = "bench";
  t.Process.emplace();
  t.Service.emplace();
  t.NsService.emplace();
  std::vector<SC_HANDLE> services;
  for (int i = 0; i < kCount; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"VarnokBench%02d", i);
    std::wstring exe = dir + L"\\" + name + L".exe";
    fs::copy_file(fixtures + L"\\varnok_test_service.exe", exe);
    std::wstring bin = L"\"" + exe + L"\"";
    SC_HANDLE svc = CreateServiceW(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, bin.c_str(), nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    if (!svc) {
      std::fprintf(stderr, "cannot create service %d: %lu\n", i, GetLastError());
      return 1;
    }
    services.push_back(svc);
    StartServiceW(svc, 0, nullptr);
    Win32_Service s;
    s.Name = port::toUtf8(name);
    s.AcceptStop = true;
    t.Service->push_back(s);

    wchar_t prog[32];
    swprintf(prog, 32, L"vbplug%02d.exe", i);
    std::wstring progPath = dir + L"\\" + prog;
    fs::copy_file(fixtures + L"\\varnok_test_plugin.exe", progPath);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + progPath + L"\"";
    CreateProcessW(progPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                   &pi);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    t.Process->push_back({0, port::toUtf8(prog), port::toUtf8(progPath) + " -tray", "", ""});
  }
  for (SC_HANDLE svc : services) waitRunning(svc);
  storeConfig(defaultConfig());  // notices off: only the passes are timed
  OptList<oneTarget> targets = std::vector<oneTarget>{t};

  std::printf("profile: %d services, %d programs (all running before the stop pass)\n", kCount,
              kCount);
  std::printf("%-6s %10s %14s %10s %9s %8s\n", "pass", "wall s", "tools s", "engine s", "engine %",
              "launches");
  size_t offset = 0;
  for (const char* pass : {"stop", "start"}) {
    size_t before = offset;
    auto t0 = std::chrono::steady_clock::now();
    if (std::string(pass) == "stop") {
      processSvcStop(targets);
    } else {
      processSvcStart(targets);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double tools = sumLaunchSeconds(trace, offset);
    int waited = countLaunches(trace, before);
    std::printf("%-6s %10.3f %14.3f %10.3f %8.1f%% %8d\n", pass, wall, tools, wall - tools,
                100.0 * (wall - tools) / wall, waited);
  }

  // What the queries that the passes must make cost on their own, measured right after.
  auto t0 = std::chrono::steady_clock::now();
  getCurrProcess();
  getCurrService();
  double lists = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t0 = std::chrono::steady_clock::now();
  for (const Win32_Process& p : *t.Process) isRunningProcess(p.Name);
  double questions = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("inventory of one pass (both lists): %.3f s; %d running-process questions: %.3f s\n",
              lists, kCount, questions);

  // Clean up: programs, services, files.
  Sleep(500);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (wcsncmp(e.szExeFile, L"vbplug", 6) != 0) continue;
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID);
    TerminateProcess(p, 0);
    CloseHandle(p);
  }
  CloseHandle(snap);
  for (SC_HANDLE svc : services) {
    SERVICE_STATUS st{};
    ControlService(svc, SERVICE_CONTROL_STOP, &st);
    DeleteService(svc);
    CloseServiceHandle(svc);
  }
  CloseServiceHandle(scm);
  Sleep(500);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
