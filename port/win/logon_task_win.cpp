// Tasks of the Task Scheduler through its COM interface (ITaskService), on any thread: each
// call joins the multithreaded apartment for its own duration.
#include <windows.h>

#define SECURITY_WIN32
#include <oleauto.h>
#include <secext.h>
#include <taskschd.h>

#include <string>

#include "port/logon_task.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

std::string failure(const char* what, HRESULT hr) {
  return std::string(what) + " failed: " + errorText(static_cast<unsigned long>(hr));
}

// A BSTR that frees itself.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::string& utf8) : s(SysAllocString(toWide(utf8).c_str())) {}
  ~Bstr() { SysFreeString(s); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Runs f with the root folder of the connected Task Scheduler.
template <typename F>
Error withRootFolder(F f) {
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool joined = SUCCEEDED(init);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return failure("CoInitializeEx", init);
  Error err;
  ITaskService* service = nullptr;
  ITaskFolder* root = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskService, reinterpret_cast<void**>(&service));
  if (FAILED(hr)) {
    err = failure("CoCreateInstance(TaskScheduler)", hr);
  } else {
    VARIANT none;
    VariantInit(&none);
    hr = service->Connect(none, none, none, none);
    if (FAILED(hr)) {
      err = failure("ITaskService::Connect", hr);
    } else {
      Bstr path("\\");
      hr = service->GetFolder(path.s, &root);
      err = FAILED(hr) ? failure("ITaskService::GetFolder", hr) : f(root);
    }
  }
  release(root);
  release(service);
  if (joined) CoUninitialize();
  return err;
}

}  // namespace

Error registerLogonTask(const std::string& name, const std::string& xml) {
  return withRootFolder([&](ITaskFolder* root) -> Error {
    Bstr taskName(name), definition(xml);
    VARIANT none;
    VariantInit(&none);
    VARIANT noSddl;
    VariantInit(&noSddl);
    noSddl.vt = VT_BSTR;
    noSddl.bstrVal = nullptr;
    IRegisteredTask* task = nullptr;
    // The principal of the definition (the user and run level) is used as it stands.
    HRESULT hr = root->RegisterTask(taskName.s, definition.s, TASK_CREATE_OR_UPDATE, none, none,
                                    TASK_LOGON_INTERACTIVE_TOKEN, noSddl, &task);
    release(task);
    if (FAILED(hr)) return failure("ITaskFolder::RegisterTask", hr);
    return std::nullopt;
  });
}

Error deleteLogonTask(const std::string& name) {
  return withRootFolder([&](ITaskFolder* root) -> Error {
    Bstr taskName(name);
    HRESULT hr = root->DeleteTask(taskName.s, 0);
    if (FAILED(hr)) return failure("ITaskFolder::DeleteTask", hr);
    return std::nullopt;
  });
}

UserResult currentUserId() {
  wchar_t buf[512];
  ULONG size = 512;
  if (GetUserNameExW(NameSamCompatible, buf, &size)) return {toUtf8(buf), std::nullopt};
  // Without the extended form: the computer's (or domain's) name and the account name.
  DWORD error = GetLastError();
  wchar_t user[257];
  DWORD userSize = 257;
  wchar_t domain[256];
  DWORD domainSize = GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
  if (!GetUserNameW(user, &userSize) || domainSize == 0 || domainSize >= 256)
    return {"", "GetUserNameExW failed: " + errorText(error)};
  return {toUtf8(domain) + "\\" + toUtf8(user), std::nullopt};
}

}  // namespace varnok::port
