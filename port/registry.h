// The registry of HKEY_LOCAL_MACHINE (and, where a RegRoot says so, of HKEY_USERS): set and
// delete string values, enumerate subkeys and read values. Key paths and names are UTF-8. A key
// path is key names joined by single backslashes: a key name cannot contain a backslash, so a
// doubled, leading or trailing one names an empty key, which Windows does not promise to resolve.
// Every function refuses such a path with an error before it reaches the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"

namespace varnok::port {

// Why keyPath is not a valid key path (empty, or with an empty key name); nothing when it is.
inline Error keyPathError(std::string_view keyPath) {
  if (keyPath.empty()) return "empty registry key path";
  if (keyPath.front() == '\\' || keyPath.back() == '\\' ||
      keyPath.find("\\\\") != std::string_view::npos)
    return "empty key name in registry key path: " + std::string(keyPath);
  return std::nullopt;
}

// Opens HKLM\keyPath with the access mask, sets valueName to data as REG_SZ, closes the key.
// openErr tells apart a key that could not be opened from a value that could not be set.
struct RegWrite {
  Error openErr;
  Error err;  // set when opening or writing failed
};
RegWrite regSetString(const std::string& keyPath, uint32_t access, const std::string& valueName,
                      const std::string& data);
RegWrite regDeleteValue(const std::string& keyPath, uint32_t access, const std::string& valueName);

// Which registry view a key is opened in. The program is 64-bit; Wow32 is the view a 32-bit
// program sees on 64-bit Windows (KEY_WOW64_32KEY), Wow64 the native one (KEY_WOW64_64KEY).
// The reading functions add the view's flag to the access mask they are given.
enum class RegView { Wow32, Wow64 };

// Value types as the registry reports them (the REG_* numbers).
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

// The names of the subkeys of HKLM\keyPath in the registry's enumeration order. err is set
// (and names empty) when the key cannot be opened or the enumeration fails before its end.
struct RegSubkeys {
  std::vector<std::string> names;
  Error err;
};
RegSubkeys regEnumSubkeys(const std::string& keyPath, uint32_t access, RegView view);

// One value as stored. text is the data of a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value,
// whole: nothing expanded, embedded and trailing NULs kept. For other types text is empty.
// A missing or unreadable value has err set, type kRegNone and empty text.
struct RegValue {
  uint32_t type = kRegNone;
  std::string text;
  Error err;
};

// Opens HKLM\keyPath once and reads the named values, in the order asked for. openErr is set
// (and values empty) when the key cannot be opened; otherwise there is one RegValue per name.
struct RegValues {
  std::vector<RegValue> values;
  Error openErr;
};
RegValues regReadValues(const std::string& keyPath, uint32_t access, RegView view,
                        const std::vector<std::string>& valueNames);

// The keys of logon entries: HKEY_LOCAL_MACHINE, or HKEY_USERS, where keyPath begins with the
// user's SID. A user's SOFTWARE keys are one key in both views (Windows shares them); the
// machine's SOFTWARE\Microsoft\Windows\CurrentVersion\Run is a key of its own in each view.
enum class RegRoot { machine, users };

// regEnumSubkeys and regReadValues under either root (a user's Uninstall key, for one).
RegSubkeys regEnumSubkeys(RegRoot root, const std::string& keyPath, uint32_t access, RegView view);
RegValues regReadValues(RegRoot root, const std::string& keyPath, uint32_t access, RegView view,
                        const std::vector<std::string>& valueNames);

struct RegNamedValue {
  std::string name;
  uint32_t type = kRegNone;
  std::string text;  // as RegValue's
};

// Every value of the key in the registry's order. missing: the key does not exist (no error);
// err: it exists but could not be opened or enumerated.
struct RegAllValues {
  std::vector<RegNamedValue> values;
  bool missing = false;
  Error err;
};
RegAllValues regListValues(RegRoot root, const std::string& keyPath, RegView view);

// Sets valueName to text (kept whole, as read) as type, REG_SZ or REG_EXPAND_SZ, creating the
// key where it is missing.
Error regPutText(RegRoot root, const std::string& keyPath, RegView view,
                 const std::string& valueName, uint32_t type, const std::string& text);

// Deletes valueName; missing (and no error) when there is no such value or key.
struct RegRemoval {
  bool missing = false;
  Error err;
};
RegRemoval regRemoveValue(RegRoot root, const std::string& keyPath, RegView view,
                          const std::string& valueName);

}  // namespace varnok::port
