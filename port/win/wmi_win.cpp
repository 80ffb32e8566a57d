// WMI queries through the native COM interfaces: locator, connection to the local default
// namespace with the caller's credentials, a forward-only WQL query whose results are awaited
// until the deadline at most, and one Get per selected property of every result object. COM is
// initialised for the multithreaded apartment on the calling thread for the duration of the call.
#include <windows.h>

#include <oleauto.h>
#include <wbemidl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include "port/win/text_win.h"
#include "port/wmi.h"

namespace varnok::port {

namespace {

// Owns one COM interface pointer and releases it when it goes out of scope.
template <typename T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p) p->Release();
  }
};

// Owns one BSTR.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::wstring& text)
      : s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s); }
};

// Owns one VARIANT's contents.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v); }
};

std::string failure(const char* step, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string("WMI: ") + step + " failed (" + code + ")";
}

WmiValue integerValue(int64_t n) {
  WmiValue out;
  out.kind = WmiValue::Integer;
  out.integer = n;
  return out;
}

WmiValue toValue(const VARIANT& v) {
  WmiValue out;
  switch (v.vt) {
    case VT_NULL:
    case VT_EMPTY:
      return out;
    case VT_BSTR:
      out.kind = WmiValue::Text;
      if (v.bstrVal) out.text = toUtf8(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal)));
      return out;
    case VT_BOOL:
      out.kind = WmiValue::Boolean;
      out.boolean = v.boolVal != VARIANT_FALSE;
      return out;
    case VT_I1:
      return integerValue(v.cVal);
    case VT_UI1:
      return integerValue(v.bVal);
    case VT_I2:
      return integerValue(v.iVal);
    case VT_UI2:
      return integerValue(v.uiVal);
    case VT_I4:
      return integerValue(v.lVal);
    case VT_UI4:
      return integerValue(v.ulVal);
    case VT_INT:
      return integerValue(v.intVal);
    case VT_UINT:
      return integerValue(v.uintVal);
    case VT_I8:
      return integerValue(v.llVal);
    case VT_UI8:
      if (v.ullVal <= static_cast<ULONGLONG>(std::numeric_limits<int64_t>::max()))
        return integerValue(static_cast<int64_t>(v.ullVal));
      break;
    default:
      break;
  }
  out.kind = WmiValue::Other;
  return out;
}

// Milliseconds left until the deadline, for WMI's own time-outs.
long remainingMs(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max())
    return static_cast<long>(WBEM_INFINITE);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<long>(std::min<long long>(left.count(), 0x7FFFFFFF));
}

// One execution of the query and the reading of all its results, until the deadline at most.
WmiRows readResults(IWbemServices* services, const std::wstring& wql,
                    const std::vector<std::wstring>& names,
                    std::chrono::steady_clock::time_point deadline) {
  WmiRows out;
  ComRef<IEnumWbemClassObject> results;
  Bstr language(L"WQL");
  Bstr query(wql);
  HRESULT hr = services->ExecQuery(language.s, query.s,
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   &results.p);
  if (FAILED(hr)) {
    out.err = failure("ExecQuery", hr);
    return out;
  }

  for (;;) {
    ComRef<IWbemClassObject> object;
    ULONG returned = 0;
    hr = results.p->Next(remainingMs(deadline), 1, &object.p, &returned);
    if (hr == static_cast<HRESULT>(WBEM_S_TIMEDOUT)) {
      out.rows.clear();
      out.err = "WMI: the results did not come in time";
      return out;
    }
    if (FAILED(hr)) {
      out.rows.clear();
      out.err = failure("reading the results", hr);
      return out;
    }
    if (returned == 0) break;  // WBEM_S_FALSE: no more objects

    std::vector<WmiValue> row;
    row.reserve(names.size());
    for (const std::wstring& name : names) {
      Variant value;
      hr = object.p->Get(name.c_str(), 0, &value.v, nullptr, nullptr);
      if (hr == static_cast<HRESULT>(WBEM_E_NOT_FOUND)) {
        // Some providers (Wine's among them) leave properties out of the class altogether.
        row.emplace_back();
        continue;
      }
      if (FAILED(hr)) {
        out.rows.clear();
        out.err = failure("reading a property", hr);
        return out;
      }
      row.push_back(toValue(value.v));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Everything between COM initialisation and uninitialisation; every interface is released
// when this returns.
WmiRows runQuery(const std::string& wql, const std::vector<std::string>& properties,
                 std::chrono::steady_clock::time_point deadline) {
  WmiRows out;
  // Process-wide security for the proxies. Whoever came first (this program at an earlier
  // query, or the host process) has already set it, which is fine.
  HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    out.err = failure("CoInitializeSecurity", hr);
    return out;
  }

  ComRef<IWbemLocator> locator;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&locator.p));
  if (FAILED(hr)) {
    out.err = failure("creating the locator", hr);
    return out;
  }

  ComRef<IWbemServices> services;
  Bstr ns(L"ROOT\\CIMV2");
  hr = locator.p->ConnectServer(ns.s, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services.p);
  if (FAILED(hr)) {
    out.err = failure("ConnectServer", hr);
    return out;
  }
  hr = CoSetProxyBlanket(services.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    out.err = failure("CoSetProxyBlanket", hr);
    return out;
  }

  std::vector<std::wstring> names;
  names.reserve(properties.size());
  for (const std::string& p : properties) names.push_back(toWide(p));

  return readResults(services.p, toWide(wql), names, deadline);
}

}  // namespace

WmiRows wmiQuery(const std::string& wql, const std::vector<std::string>& properties,
                 std::chrono::steady_clock::time_point deadline) {
  // S_FALSE: the thread is already in the multithreaded apartment. Either way the call counts
  // and is balanced below; RPC_E_CHANGED_MODE means another apartment, which the query cannot
  // use.
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (init == RPC_E_CHANGED_MODE) {
    WmiRows out;
    out.err = "WMI: COM on this thread is initialised for another apartment";
    return out;
  }
  if (FAILED(init)) {
    WmiRows out;
    out.err = failure("CoInitializeEx", init);
    return out;
  }
  WmiRows out = runQuery(wql, properties, deadline);
  CoUninitialize();
  return out;
}

}  // namespace varnok::port
