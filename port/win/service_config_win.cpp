#include <windows.h>

#include <vector>

#include "port/service_config.h"
#include "port/win/text_win.h"

namespace varnok::port {

std::optional<std::string> serviceBinaryPath(const std::string& serviceName) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!scm) return std::nullopt;
  std::optional<std::string> path;
  if (SC_HANDLE svc = OpenServiceW(scm, toWide(serviceName).c_str(), SERVICE_QUERY_CONFIG)) {
    DWORD needed = 0;
    QueryServiceConfigW(svc, nullptr, 0, &needed);
    std::vector<unsigned char> buf(needed ? needed : sizeof(QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (QueryServiceConfigW(svc, config, static_cast<DWORD>(buf.size()), &needed) &&
        config->lpBinaryPathName)
      path = toUtf8(config->lpBinaryPathName);
    CloseServiceHandle(svc);
  }
  CloseServiceHandle(scm);
  return path;
}

}  // namespace varnok::port
