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
// Only REG_SZ and REG_EXPAND_SZ values count, taken up to their first NUL, a REG_EXPAND_SZ one
// with its environment references expanded; any other value, or a missing one, is empty.
uninstallDetail getUninstallDetail(const std::string& subkey, port::RegView view);

// The uninstall string of the first entry whose non-empty InstallLocation is the path's folder
// or one of its parents, even when that string is empty; empty when no entry matches or the
// path is empty. Paths compare as Windows compares them: the path's environment references
// expanded, 8.3 short names in long form, "/" as "\\", repeated and closing separators aside,
// letter case ignored; name by name, so C:\Foo holds C:\Foo\x.exe but not C:\Foobar\x.exe.
std::string getUninstallString(const std::vector<uninstRegistData>& list, std::string_view path);

// One entry of the Uninstall list with the values asked for, in the order asked.
struct uninstallEntry {
  std::string subkey;
  port::RegView view = port::RegView::Wow32;
  std::vector<std::string> values;  // each read as getUninstallDetail reads its three
};
struct uninstallEntries {
  std::vector<uninstallEntry> list;  // in getUninstallList's order; empty whenever err is set
  Error err;
};
// Every entry of both views with the named values, then the entries of the Uninstall keys of
// the user at the desktop and of VARNOK's own account (HKEY_USERS, one view); fails, as
// getUninstallList does, only when neither of the machine's views can be read. An entry whose
// key cannot be opened has empty values.
uninstallEntries readUninstallEntries(const std::vector<std::string>& valueNames);

// A path as the lookup compares it (short names in long form, "/" as "\\", repeated and
// closing separators aside), as its names; made once for many comparisons. Environment
// references are left as they are: expand them first where the path may hold some.
using pathKey = std::vector<std::string>;
pathKey canonicalPath(std::string_view path);

// path is the folder itself or lies inside it, name by name, letter case aside: C:\Foo holds
// c:\foo\x.exe but not C:\Foobar\x.exe. An empty folder holds nothing.
bool withinFolder(const pathKey& path, const pathKey& folder);

}  // namespace varnok
