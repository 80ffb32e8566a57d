// Removing a test service that a Windows-layer test installed: its process ended first, so that
// the service goes at once and does not outlive the test.
#pragma once

#include <windows.h>

namespace varnok::test {

// Ends the service's process (when it has one), deletes the service and closes the handle,
// which must carry SERVICE_QUERY_STATUS and DELETE.
inline void removeTestService(SC_HANDLE svc) {
  SERVICE_STATUS_PROCESS st{};
  DWORD got = 0;
  QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &got);
  if (st.dwProcessId) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, st.dwProcessId);
    TerminateProcess(p, 0);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
  DeleteService(svc);
  CloseServiceHandle(svc);
}

}  // namespace varnok::test
