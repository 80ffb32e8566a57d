/*
 * Queries, starts and stops services, lists a service's active dependents and ends processes
 * within a time bound. Service handles come from one manager connection kept for the life of the
 * process, or from a connection of the call's own while that one cannot be made. openService
 * closes what it opened when a call ends, while a StopHandle keeps its service and any own
 * connection until close. Status from QueryServiceStatusEx and from ControlService both pass
 * through fromStatus, so each result reports state, progress and exit code the same way.
 */
#include <windows.h>

#include <iterator>
#include <vector>

#include "port/process_end.h"
#include "port/service_control.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

// The process's one connection to the service manager, with no right beyond connecting: made
// on first use and kept (a handle the manager lets every thread use); none while it fails.
SC_HANDLE sharedManager() {
  // A function-local static is initialised once even when several threads call; it is never
  // closed. A null result stays null, so later calls each open a connection of their own instead.
  static const SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  return scm;
}

// A service opened with exactly the rights asked for, through the shared connection or, while
// that could not be made, a connection of its own.
struct openService {
  SC_HANDLE own = nullptr;
  SC_HANDLE svc = nullptr;
  Error err;
  openService(const std::string& name, DWORD rights) {
    SC_HANDLE scm = sharedManager();
    // own is set only here, so the destructor never closes the shared connection.
    if (!scm) scm = own = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) {
      err = "the service manager: " + errorText(GetLastError());
      return;
    }
    svc = OpenServiceW(scm, toWide(name).c_str(), rights);
    if (!svc) err = errorText(GetLastError());
  }
  ~openService() {
    if (svc) CloseServiceHandle(svc);
    if (own) CloseServiceHandle(own);
  }
  openService(const openService&) = delete;
  openService& operator=(const openService&) = delete;
};

ServiceStatus fromStatus(const SERVICE_STATUS& st) {
  ServiceStatus out;
  // The cast keeps the manager's state number as it is, so it relies on ServiceState using the
  // same numbers as the SERVICE_* state constants.
  out.state = static_cast<ServiceState>(st.dwCurrentState);
  out.checkPoint = st.dwCheckPoint;
  out.waitHintMs = st.dwWaitHint;
  // A service that reports ERROR_SERVICE_SPECIFIC_ERROR gives its own code in the second field,
  // and that code is reported in place of the generic one.
  out.exitCode = st.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? st.dwServiceSpecificExitCode
                                                                    : st.dwWin32ExitCode;
  return out;
}

ServiceStatus query(SC_HANDLE svc) {
  SERVICE_STATUS_PROCESS st{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st,
                            &needed)) {
    ServiceStatus out;
    out.err = errorText(GetLastError());
    return out;
  }
  // The first seven fields of SERVICE_STATUS_PROCESS are those of SERVICE_STATUS. They are copied
  // so that one conversion serves both this query and ControlService's answer.
  SERVICE_STATUS plain{st.dwServiceType,
                       st.dwCurrentState,
                       st.dwControlsAccepted,
                       st.dwWin32ExitCode,
                       st.dwServiceSpecificExitCode,
                       st.dwCheckPoint,
                       st.dwWaitHint};
  return fromStatus(plain);
}

}  // namespace

ServiceStatus serviceStatus(const std::string& name) {
  openService s(name, SERVICE_QUERY_STATUS);
  if (s.err) {
    ServiceStatus out;
    out.err = s.err;
    return out;
  }
  return query(s.svc);
}

ServiceRequest startService(const std::string& name) {
  ServiceRequest out;
  openService s(name, SERVICE_START | SERVICE_QUERY_STATUS);
  if (s.err) {
    out.err = s.err;
    return out;
  }
  // The status is asked for even after a failed start. alreadyThere marks the one failure that
  // means the service already runs, and err still carries that failure's text.
  if (!StartServiceW(s.svc, 0, nullptr)) {
    DWORD e = GetLastError();
    out.err = errorText(e);
    out.alreadyThere = e == ERROR_SERVICE_ALREADY_RUNNING;
  }
  out.status = query(s.svc);
  return out;
}

void StopHandle::close() {
  // connection_ is 0 when the shared connection was used, so the shared one is never closed here.
  // Zeroing both makes a second close do nothing.
  if (value_) CloseServiceHandle(reinterpret_cast<SC_HANDLE>(value_));
  if (connection_) CloseServiceHandle(reinterpret_cast<SC_HANDLE>(connection_));
  value_ = connection_ = 0;
}

StopHandle openForStop(const std::string& name) {
  SC_HANDLE scm = sharedManager(), own = nullptr;
  if (!scm) scm = own = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!scm) return {name, 0, 0, "the service manager: " + errorText(GetLastError())};
  SC_HANDLE svc = OpenServiceW(scm, toWide(name).c_str(),
                               SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS);
  if (!svc) {
    // The text is taken before CloseServiceHandle can change the last error.
    Error err = errorText(GetLastError());
    if (own) CloseServiceHandle(own);
    return {name, 0, 0, err};
  }
  return {name, reinterpret_cast<uintptr_t>(svc), reinterpret_cast<uintptr_t>(own), {}};
}

namespace {

// The handle's service, or why there is none.
SC_HANDLE opened(const StopHandle& h, Error& err) {
  // The handle's own error comes first, and a handle with neither an error nor a service reports
  // an invalid handle. Callers test err before they use the returned handle.
  if (h.err())
    err = h.err();
  else if (!h.value())
    err = errorText(ERROR_INVALID_HANDLE);
  return reinterpret_cast<SC_HANDLE>(h.value());
}

}  // namespace

ServiceStatus serviceStatus(const StopHandle& service) {
  ServiceStatus out;
  SC_HANDLE svc = opened(service, out.err);
  if (out.err) return out;
  return query(svc);
}

ServiceRequest stopService(const StopHandle& service) {
  ServiceRequest out;
  SC_HANDLE svc = opened(service, out.err);
  if (out.err) return out;
  SERVICE_STATUS st{};
  // On success, the manager's answer already holds the status the service reported.
  if (ControlService(svc, SERVICE_CONTROL_STOP, &st)) {
    out.status = fromStatus(st);
    return out;
  }
  DWORD e = GetLastError();
  out.err = errorText(e);
  out.alreadyThere = e == ERROR_SERVICE_NOT_ACTIVE;
  // With these errors the manager still fills in the status; otherwise ask for it.
  if (e == ERROR_INVALID_SERVICE_CONTROL || e == ERROR_SERVICE_CANNOT_ACCEPT_CTRL ||
      e == ERROR_SERVICE_NOT_ACTIVE)
    out.status = fromStatus(st);
  else
    out.status = query(svc);
  return out;
}

ServiceNames activeDependents(const StopHandle& service) {
  ServiceNames out;
  SC_HANDLE svc = opened(service, out.err);
  if (out.err) return out;
  DWORD needed = 0, count = 0;
  // A call with no buffer succeeds only when there are no active dependents, which gives an empty
  // list. Otherwise ERROR_MORE_DATA reports the bytes the entries and their names need.
  if (EnumDependentServicesW(svc, SERVICE_ACTIVE, nullptr, 0, &needed, &count)) return out;
  if (GetLastError() != ERROR_MORE_DATA) {
    out.err = errorText(GetLastError());
    return out;
  }
  std::vector<unsigned char> buf(needed);
  auto* list = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buf.data());
  if (!EnumDependentServicesW(svc, SERVICE_ACTIVE, list, needed, &needed, &count)) {
    out.err = errorText(GetLastError());
    return out;
  }
  // The names point into buf, so each one is copied out before buf is freed.
  for (DWORD i = 0; i < count; ++i) out.names.push_back(toUtf8(list[i].lpServiceName));
  return out;
}

std::chrono::milliseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void pauseFor(std::chrono::milliseconds d) {
  // A zero or negative duration returns at once.
  if (d.count() > 0) Sleep(static_cast<DWORD>(d.count()));
}

std::vector<Error> endProcesses(const std::vector<ProcessToEnd>& processes,
                                std::chrono::milliseconds bound) {
  // out lines up with the input by index. An empty entry means the process ended, by this call or
  // before it.
  std::vector<Error> out(processes.size());
  std::vector<HANDLE> handles(processes.size(), nullptr);
  for (size_t i = 0; i < processes.size(); ++i) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                           FALSE, processes[i].pid);
    if (!h) {
      DWORD e = GetLastError();
      // No process has that identifier any more: it ended already.
      if (e != ERROR_INVALID_PARAMETER) out[i] = errorText(e);
      continue;
    }
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!QueryFullProcessImageNameW(h, 0, path, &size)) {
      out[i] = "its image cannot be asked: " + errorText(GetLastError());
      CloseHandle(h);
      continue;
    }
    std::wstring image(path, size);
    size_t slash = image.find_last_of(L"\\/");
    if (slash != std::wstring::npos) image = image.substr(slash + 1);
    // The image's file name must match the expected one, ignoring case, so that an identifier now
    // reused by another program is not ended.
    if (CompareStringOrdinal(image.c_str(), -1, toWide(processes[i].image).c_str(), -1, TRUE) !=
        CSTR_EQUAL) {
      out[i] = "the identifier now belongs to " + toUtf8(image);
      CloseHandle(h);
      continue;
    }
    // An exit code of 1, as a forced end by TASKKILL leaves.
    if (!TerminateProcess(h, 1) && WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
      // Reached only when TerminateProcess failed and the process had not already ended, that is,
      // when its handle was not yet signalled.
      out[i] = errorText(GetLastError());
      CloseHandle(h);
      continue;
    }
    handles[i] = h;
  }
  // Termination is asynchronous: wait for each, against one deadline for all.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (size_t i = 0; i < processes.size(); ++i) {
    if (!handles[i]) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Example: with a bound of 5000 ms, if the first wait uses 3000 ms, the second may wait about
    // 2000 ms. Any wait after the deadline gets 0 ms, which only tests whether the process has
    // ended.
    DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    if (WaitForSingleObject(handles[i], wait) != WAIT_OBJECT_0)
      out[i] = "still running at the bound";
    CloseHandle(handles[i]);
  }
  return out;
}

}  // namespace varnok::port
