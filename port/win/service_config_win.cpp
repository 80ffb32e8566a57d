/*
 * Reads and changes a service's configuration through the service control manager: its configured
 * command line and its start type, including the delayed flag of an automatic start. Each public
 * call opens the manager and the service through OpenedService, which closes both when the call
 * returns. queryConfig and delayedStart are the shared readers. setServiceStart writes the start
 * type first and then, for an automatic start only, reads the delayed flag back and writes it only
 * where it differs.
 */
#include <windows.h>

#include <vector>

#include "port/service_config.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

// The manager and one service opened with access; both closed with it.
struct OpenedService {
  SC_HANDLE scm = nullptr;
  SC_HANDLE svc = nullptr;
  DWORD err = 0;
  // Only the access asked for is requested on the service; the manager itself is opened just to
  // connect. svc stays null when either step fails, and err then holds that step's code.
  OpenedService(const std::string& name, DWORD access) {
    scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) {
      err = GetLastError();
      return;
    }
    svc = OpenServiceW(scm, toWide(name).c_str(), access);
    if (!svc) err = GetLastError();
  }
  ~OpenedService() {
    if (svc) CloseServiceHandle(svc);
    if (scm) CloseServiceHandle(scm);
  }
  OpenedService(const OpenedService&) = delete;
  OpenedService& operator=(const OpenedService&) = delete;
};

// QUERY_SERVICE_CONFIGW in a buffer of the size the manager asks for.
std::vector<unsigned char> queryConfig(SC_HANDLE svc) {
  DWORD needed = 0;
  // The first call, with no buffer, only reports in needed the size of the structure plus the
  // strings it points to. When it reports 0, the buffer still gets the structure's own size so
  // that the second call can report its own error.
  QueryServiceConfigW(svc, nullptr, 0, &needed);
  std::vector<unsigned char> buf(needed ? needed : sizeof(QUERY_SERVICE_CONFIGW));
  // The answer's strings, such as lpBinaryPathName, are stored inside this buffer, so the
  // structure can be read only while the returned vector lives. An empty vector means failure;
  // serviceStart reads GetLastError straight after it.
  if (!QueryServiceConfigW(svc, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()),
                           static_cast<DWORD>(buf.size()), &needed))
    buf.clear();
  return buf;
}

// The delayed-start flag of an automatic service; false where the manager does not say.
bool delayedStart(SC_HANDLE svc) {
  SERVICE_DELAYED_AUTO_START_INFO info{};
  DWORD needed = 0;
  if (!QueryServiceConfig2W(svc, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                            reinterpret_cast<BYTE*>(&info), sizeof(info), &needed))
    return false;
  return info.fDelayedAutostart != FALSE;
}

}  // namespace

std::optional<std::string> serviceBinaryPath(const std::string& serviceName) {
  OpenedService s(serviceName, SERVICE_QUERY_CONFIG);
  if (!s.svc) return std::nullopt;
  std::vector<unsigned char> buf = queryConfig(s.svc);
  if (buf.empty()) return std::nullopt;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  if (!config->lpBinaryPathName) return std::nullopt;
  return toUtf8(config->lpBinaryPathName);
}

ServiceStart serviceStart(const std::string& serviceName) {
  ServiceStart out;
  OpenedService s(serviceName, SERVICE_QUERY_CONFIG);
  if (!s.svc) {
    // missing is true only when the manager says the service does not exist. A failure to reach
    // the manager, or refused access, leaves it false.
    out.missing = s.err == ERROR_SERVICE_DOES_NOT_EXIST;
    out.err = errorText(s.err);
    return out;
  }
  std::vector<unsigned char> buf = queryConfig(s.svc);
  if (buf.empty()) {
    out.err = errorText(GetLastError());
    return out;
  }
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  if (config->lpBinaryPathName) out.binaryPath = toUtf8(config->lpBinaryPathName);
  // A start type outside these five leaves out.type at ServiceStart's default.
  switch (config->dwStartType) {
    case SERVICE_BOOT_START:
      out.type = StartType::boot;
      break;
    case SERVICE_SYSTEM_START:
      out.type = StartType::system;
      break;
    case SERVICE_AUTO_START:
      out.type = delayedStart(s.svc) ? StartType::delayedAutomatic : StartType::automatic;
      break;
    case SERVICE_DEMAND_START:
      out.type = StartType::demand;
      break;
    case SERVICE_DISABLED:
      out.type = StartType::disabled;
      break;
    default:
      break;
  }
  return out;
}

Error setServiceStart(const std::string& serviceName, StartType type) {
  if (type != StartType::automatic && type != StartType::delayedAutomatic &&
      type != StartType::demand)
    return std::string("start type not set by VARNOK: ") + startTypeText(type);
  OpenedService s(serviceName, SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG);
  if (!s.svc) return errorText(s.err);
  const DWORD start = type == StartType::demand ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
  // Only the start type is passed; SERVICE_NO_CHANGE and the null pointers keep the service's
  // type, error control, path, account and dependencies. Example: asking delayedAutomatic for a
  // plain automatic service writes SERVICE_AUTO_START here, then finds the flag false below and
  // sets it to TRUE.
  if (!ChangeServiceConfigW(s.svc, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr))
    return errorText(GetLastError());
  if (type == StartType::demand) return std::nullopt;
  // The delayed-start flag counts only for an automatic service: set it as asked, and ask only
  // where it differs (a manager that does not keep the flag answers false).
  const bool delayed = type == StartType::delayedAutomatic;
  if (delayedStart(s.svc) == delayed) return std::nullopt;
  SERVICE_DELAYED_AUTO_START_INFO info{delayed ? TRUE : FALSE};
  if (!ChangeServiceConfig2W(s.svc, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info))
    return errorText(GetLastError());
  return std::nullopt;
}

}  // namespace varnok::port
