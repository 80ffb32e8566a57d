// Reading a test service's start type as the service manager holds it, to check what VARNOK
// changed.
#pragma once

#include <windows.h>

#include <vector>

namespace varnok::test {

// The service's dwStartType (SERVICE_AUTO_START, SERVICE_DEMAND_START, ...), or 0xFFFFFFFF when
// it cannot be read.
inline DWORD serviceStartType(SC_HANDLE scm, const wchar_t* name) {
  SC_HANDLE svc = OpenServiceW(scm, name, SERVICE_QUERY_CONFIG);
  if (!svc) return 0xFFFFFFFF;
  DWORD needed = 0;
  QueryServiceConfigW(svc, nullptr, 0, &needed);
  std::vector<unsigned char> buf(needed ? needed : sizeof(QUERY_SERVICE_CONFIGW));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  DWORD type = QueryServiceConfigW(svc, config, static_cast<DWORD>(buf.size()), &needed)
                   ? config->dwStartType
                   : 0xFFFFFFFF;
  CloseServiceHandle(svc);
  return type;
}

}  // namespace varnok::test
