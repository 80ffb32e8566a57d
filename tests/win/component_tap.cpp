// ProcessEvent.dll for the end-to-end load test only, never shipped: the real component,
// which also writes the secret that VARNOK hands it to the file that VARNOK_TEST_SECRET_FILE
// names, so that the test can send reports of its own besides the component's.
#include <cstdint>

#define SetProcessEventSecret componentSetProcessEventSecret
#include "processevent/process_event.cpp"
#undef SetProcessEventSecret

extern "C" __declspec(dllexport) uintptr_t SetProcessEventSecret(const char* secret) {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"VARNOK_TEST_SECRET_FILE", path, 1024);
  if (secret && n > 0 && n < 1024) {
    HANDLE f =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(f, secret, static_cast<DWORD>(strlen(secret)), &written, nullptr);
      CloseHandle(f);
    }
  }
  return componentSetProcessEventSecret(secret);
}
