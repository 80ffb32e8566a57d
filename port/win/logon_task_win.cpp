// Tasks of the Task Scheduler through its COM interface (ITaskService), on any thread: each
// call joins the multithreaded apartment for its own duration.
#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include <string>

#include "port/logon_task.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

// SCHED_S_SOME_TRIGGERS_FAILED: the task is registered, but not every trigger will start it.
constexpr HRESULT kSomeTriggersFailed = static_cast<HRESULT>(0x0004131BL);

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
    // No user and password: the principal of the definition (the user, logon type and run
    // level) is used as it stands.
    HRESULT hr = root->RegisterTask(taskName.s, definition.s, TASK_CREATE_OR_UPDATE, none, none,
                                    TASK_LOGON_INTERACTIVE_TOKEN, noSddl, &task);
    release(task);
    if (FAILED(hr)) return failure("ITaskFolder::RegisterTask", hr);
    // Registered, but a trigger will not start it: a logon task whose logon trigger does not
    // work starts nothing, so it is not kept.
    if (hr == kSomeTriggersFailed) {
      root->DeleteTask(taskName.s, 0);
      return std::string("ITaskFolder::RegisterTask: the logon trigger will not start the task");
    }
    return std::nullopt;
  });
}

TaskDeletion deleteLogonTask(const std::string& name) {
  TaskDeletion out;
  out.err = withRootFolder([&](ITaskFolder* root) -> Error {
    Bstr taskName(name);
    HRESULT hr = root->DeleteTask(taskName.s, 0);
    if (SUCCEEDED(hr)) {
      out.existed = true;
      return std::nullopt;
    }
    // No such task (or no such folder): nothing to delete.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
        hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
      return std::nullopt;
    return failure("ITaskFolder::DeleteTask", hr);
  });
  return out;
}

}  // namespace varnok::port
