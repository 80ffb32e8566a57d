/*
 * Reads and writes registry values under the local machine or users roots, in the 32- or 64-bit
 * view, with UTF-8 text outside and wide strings toward the API. Each function checks the key path
 * with keyPathError before opening anything, opens the key, does its one job, and closes the key
 * before returning. Errors carry the system's message text. Every read goes through one helper
 * that turns text types into UTF-8 and keeps their stored NULs.
 */
#include <windows.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "port/registry.h"
#include "port/win/text_win.h"

namespace varnok::port {

RegWrite regSetString(const std::string& keyPath, uint32_t access, const std::string& valueName,
                      const std::string& data) {
  // A bad path or a key that will not open fills both error fields; a failed write fills only the
  // second.
  if (Error bad = keyPathError(keyPath)) return {bad, bad};
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(keyPath).c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) {
    Error e = errorText(static_cast<DWORD>(rc));
    return {e, e};
  }
  std::wstring value = toWide(data);
  // The size counts the closing NUL, so "ab" is written as 6 bytes.
  rc = RegSetValueExW(key, toWide(valueName).c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {std::nullopt, errorText(static_cast<DWORD>(rc))};
  return {};
}

RegWrite regDeleteValue(const std::string& keyPath, uint32_t access, const std::string& valueName) {
  if (Error bad = keyPathError(keyPath)) return {bad, bad};
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(keyPath).c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) {
    Error e = errorText(static_cast<DWORD>(rc));
    return {e, e};
  }
  // A value that does not exist is reported as a failed write like any other failure.
  rc = RegDeleteValueW(key, toWide(valueName).c_str());
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {std::nullopt, errorText(static_cast<DWORD>(rc))};
  return {};
}

// The header's type codes equal the Windows ones, so a type read here is passed on unchanged.
static_assert(kRegNone == REG_NONE && kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ &&
              kRegBinary == REG_BINARY && kRegDword == REG_DWORD && kRegMultiSz == REG_MULTI_SZ);

namespace {

REGSAM viewFlag(RegView view) {
  // Any view other than Wow32 opens the 64-bit view.
  return view == RegView::Wow32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

bool isText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

RegValue readValue(HKEY key, const std::string& name) {
  std::wstring wideName = toWide(name);
  std::vector<BYTE> data;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first call asks only for type and size; if it fails, for instance because there is no such
  // value, the loop is skipped and that error is returned.
  LSTATUS rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size);
  // The value may grow between asking for its size and reading it: ask again.
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    data.resize(size);
    rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, data.data(), &size);
    // On ERROR_MORE_DATA, size now holds the larger need and the loop reads again.
    if (rc == ERROR_SUCCESS) break;
  }
  if (rc != ERROR_SUCCESS) return {kRegNone, "", errorText(static_cast<DWORD>(rc))};
  RegValue v{type, "", std::nullopt};
  if (isText(type)) {
    // Every stored wide character is kept, closing NULs included: "ab" stored in 6 bytes becomes
    // "ab\0", and an odd last byte is dropped.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    v.text = toUtf8(text);
  }
  return v;
}

LSTATUS openRootKey(RegRoot root, const std::string& keyPath, REGSAM access, RegView view,
                    HKEY& key) {
  // Any root other than machine opens under HKEY_USERS.
  return RegOpenKeyExW(root == RegRoot::machine ? HKEY_LOCAL_MACHINE : HKEY_USERS,
                       toWide(keyPath).c_str(), 0, access | viewFlag(view), &key);
}

}  // namespace

RegSubkeys regEnumSubkeys(RegRoot root, const std::string& keyPath, uint32_t access, RegView view) {
  if (Error bad = keyPathError(keyPath)) return {{}, bad};
  HKEY key = nullptr;
  LSTATUS rc = openRootKey(root, keyPath, static_cast<REGSAM>(access), view, key);
  if (rc != ERROR_SUCCESS) return {{}, errorText(static_cast<DWORD>(rc))};
  RegSubkeys out;
  wchar_t name[256];  // a key name has at most 255 characters
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(std::size(name));
    rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    // The first non-success ends the loop; only ERROR_NO_MORE_ITEMS counts as the normal end.
    if (rc != ERROR_SUCCESS) break;
    out.names.push_back(toUtf8(std::wstring_view(name, length)));
  }
  RegCloseKey(key);
  // Any other ending discards the names already collected and returns the error.
  if (rc != ERROR_NO_MORE_ITEMS) return {{}, errorText(static_cast<DWORD>(rc))};
  return out;
}

RegValues regReadValues(RegRoot root, const std::string& keyPath, uint32_t access, RegView view,
                        const std::vector<std::string>& valueNames) {
  if (Error bad = keyPathError(keyPath)) return {{}, bad};
  HKEY key = nullptr;
  LSTATUS rc = openRootKey(root, keyPath, static_cast<REGSAM>(access), view, key);
  if (rc != ERROR_SUCCESS) return {{}, errorText(static_cast<DWORD>(rc))};
  RegValues out;
  // One result per requested name, in the same order; a value that fails to read carries its own
  // error and does not stop the others.
  for (const std::string& name : valueNames) out.values.push_back(readValue(key, name));
  RegCloseKey(key);
  return out;
}

// Shorthand for the local machine root.
RegSubkeys regEnumSubkeys(const std::string& keyPath, uint32_t access, RegView view) {
  return regEnumSubkeys(RegRoot::machine, keyPath, access, view);
}

RegValues regReadValues(const std::string& keyPath, uint32_t access, RegView view,
                        const std::vector<std::string>& valueNames) {
  return regReadValues(RegRoot::machine, keyPath, access, view, valueNames);
}

RegAllValues regListValues(RegRoot root, const std::string& keyPath, RegView view) {
  if (Error bad = keyPathError(keyPath)) return {{}, false, bad};
  HKEY key = nullptr;
  LSTATUS rc = openRootKey(root, keyPath, KEY_QUERY_VALUE, view, key);
  // A missing key is not an error: the result is empty with its flag set.
  if (rc == ERROR_FILE_NOT_FOUND) return {{}, true, std::nullopt};
  if (rc != ERROR_SUCCESS) return {{}, false, errorText(static_cast<DWORD>(rc))};
  RegAllValues out;
  // A value name has at most 16,383 characters.
  std::vector<wchar_t> name(16384);
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    rc = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    std::string utf8 = toUtf8(std::wstring_view(name.data(), length));
    RegValue v = readValue(key, utf8);
    // A value that fails to read after being enumerated is left out instead of failing the whole
    // list.
    if (!v.err) out.values.push_back({std::move(utf8), v.type, std::move(v.text)});
  }
  RegCloseKey(key);
  if (rc != ERROR_NO_MORE_ITEMS) return {{}, false, errorText(static_cast<DWORD>(rc))};
  return out;
}

Error regPutText(RegRoot root, const std::string& keyPath, RegView view,
                 const std::string& valueName, uint32_t type, const std::string& text) {
  if (Error bad = keyPathError(keyPath)) return bad;
  // Only plain and expandable strings are written; REG_MULTI_SZ and every other type is refused.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "not a text type";
  HKEY key = nullptr;
  // The key is created when missing, unlike the other writers here, which only open it.
  LSTATUS rc = RegCreateKeyExW(root == RegRoot::machine ? HKEY_LOCAL_MACHINE : HKEY_USERS,
                               toWide(keyPath).c_str(), 0, nullptr, 0,
                               KEY_SET_VALUE | viewFlag(view), nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return errorText(static_cast<DWORD>(rc));
  // The text as read: its closing NUL is part of it already; one is added where it is not.
  std::wstring data = toWide(text);
  // An empty text still gets its one NUL, so "" is written as 2 bytes.
  if (data.empty() || data.back() != L'\0') data.push_back(L'\0');
  rc = RegSetValueExW(key, toWide(valueName).c_str(), 0, type,
                      reinterpret_cast<const BYTE*>(data.data()),
                      static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return errorText(static_cast<DWORD>(rc));
  return std::nullopt;
}

RegRemoval regRemoveValue(RegRoot root, const std::string& keyPath, RegView view,
                          const std::string& valueName) {
  if (Error bad = keyPathError(keyPath)) return {false, bad};
  HKEY key = nullptr;
  LSTATUS rc = openRootKey(root, keyPath, KEY_SET_VALUE, view, key);
  // A missing key and, below, a missing value both count as done with the flag set, so removing
  // the same value twice is not an error.
  if (rc == ERROR_FILE_NOT_FOUND) return {true, std::nullopt};
  if (rc != ERROR_SUCCESS) return {false, errorText(static_cast<DWORD>(rc))};
  rc = RegDeleteValueW(key, toWide(valueName).c_str());
  RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return {true, std::nullopt};
  if (rc != ERROR_SUCCESS) return {false, errorText(static_cast<DWORD>(rc))};
  return {};
}

}  // namespace varnok::port
