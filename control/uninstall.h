// The registry's list of installed programs (the Uninstall key) and the lookup of the
// uninstaller that belongs to a service's program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "port/registry.h"

namespace varnok {

struct uninstRegistData {
  std::string GUID;  // the entry's subkey name
  std::string DisplayName;
  std::string InstallLocation;
  std::string UninstallString;
  bool operator==(const uninstRegistData&) const = default;
};

struct uninstallList {
  std::vector<uninstRegistData> list;  // empty whenever err is set
  Error err;
};

// The three values of one entry; all empty when the entry's key cannot be opened.
struct uninstallDetail {
  std::string DisplayName;
  std::string InstallLocation;
  std::string UninstallString;
  bool operator==(const uninstallDetail&) const = default;
};

// All entries in the registry's enumeration order, the 32-bit view first (what a 32-bit build
// sees), then the 64-bit view. A view whose Uninstall key cannot be opened or enumerated
// contributes nothing; the list fails only when neither view can be read.
uninstallList getUninstallList();

// The DisplayName, InstallLocation and UninstallString of the entry named subkey in the view.
// Only REG_SZ and REG_EXPAND_SZ values count, taken as stored up to their first NUL; any other
// value, or a missing one, is empty.
uninstallDetail getUninstallDetail(const std::string& subkey, port::RegView view);

// The uninstall string of the first entry whose non-empty InstallLocation is the path's folder
// or one of its parents (byte for byte, letter case included: the path equals it or goes on
// with a separator after it), even when that string is empty; empty when no entry matches or
// the path is empty.
std::string getUninstallString(const std::vector<uninstRegistData>& list, std::string_view path);

}  // namespace varnok
