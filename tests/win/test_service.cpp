// A service for the plug-in control tests. Installed with its name as the first argument;
// with --refuse-stop it runs but does not accept stop requests, as some plug-in services do;
// with --slow-stop MS it stays stop-pending for MS milliseconds after a stop request, reporting
// a wait hint and a check point that advances every 100 ms, as services with work to finish do;
// with --keep-stop-control it keeps SERVICE_ACCEPT_STOP among its controls while it stops and
// once it has stopped, as a service may by mistake (and as the service manager then shows it).
#include <windows.h>

#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopEvent = nullptr;
bool refuseStop = false;
bool keepStopControl = false;
DWORD slowStopMs = 0;

void report(DWORD state, DWORD checkPoint = 0, DWORD waitHint = 0) {
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  bool acceptsStop = !refuseStop && (state == SERVICE_RUNNING || keepStopControl);
  status.dwControlsAccepted = acceptsStop ? SERVICE_ACCEPT_STOP : 0;
  status.dwWin32ExitCode = NO_ERROR;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = waitHint;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  if (code == SERVICE_CONTROL_STOP && !refuseStop) {
    report(SERVICE_STOP_PENDING);
    SetEvent(stopEvent);
    return NO_ERROR;
  }
  if (code == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, wchar_t** argv) {
  statusHandle = RegisterServiceCtrlHandlerExW(argv[0], control, nullptr);
  if (!statusHandle) return;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_RUNNING);
  WaitForSingleObject(stopEvent, INFINITE);
  for (DWORD waited = 0, checkPoint = 1; waited < slowStopMs; waited += 100) {
    report(SERVICE_STOP_PENDING, checkPoint++, 1000);
    Sleep(100);
  }
  report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::wcscmp(argv[i], L"--refuse-stop") == 0)
      refuseStop = true;
    else if (std::wcscmp(argv[i], L"--keep-stop-control") == 0)
      keepStopControl = true;
    else if (std::wcscmp(argv[i], L"--slow-stop") == 0 && i + 1 < argc)
      slowStopMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
