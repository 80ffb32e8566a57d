// The registry's list of installed programs (the Uninstall key) and the lookup of the
// uninstaller that belongs to a service's program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"

namespace varnok {

struct uninstRegistData {
  std::string GUID;  // the entry's subkey name
  std::string DisplayName;
  std::string InstallLocation;
  std::string UninstallString;
};

struct uninstallList {
  std::vector<uninstRegistData> list;  // empty whenever err is set
  Error err;
};

// All entries, 32-bit view first (what a 32-bit build sees), then the 64-bit view.
uninstallList getUninstallList();

// The uninstall string of the first entry whose InstallLocation begins the path; empty when
// none does (or the path is empty).
std::string getUninstallString(const std::vector<uninstRegistData>& list, std::string_view path);

}  // namespace varnok
