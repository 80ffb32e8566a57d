#include <windows.h>

#include "port/registry.h"
#include "port/win/text_win.h"

namespace varnok::port {

RegWrite regSetString(const std::string& keyPath, uint32_t access, const std::string& valueName,
                      const std::string& data) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(keyPath).c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) {
    Error e = errorText(static_cast<DWORD>(rc));
    return {e, e};
  }
  std::wstring value = toWide(data);
  rc = RegSetValueExW(key, toWide(valueName).c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {std::nullopt, errorText(static_cast<DWORD>(rc))};
  return {};
}

RegWrite regDeleteValue(const std::string& keyPath, uint32_t access, const std::string& valueName) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(keyPath).c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) {
    Error e = errorText(static_cast<DWORD>(rc));
    return {e, e};
  }
  rc = RegDeleteValueW(key, toWide(valueName).c_str());
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {std::nullopt, errorText(static_cast<DWORD>(rc))};
  return {};
}

}  // namespace varnok::port
