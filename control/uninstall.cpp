// The Uninstall key is read in both registry views on every call; nothing is cached.
#include "control/uninstall.h"

namespace varnok {

namespace {

// The key paths as the program passes them to the registry: each separator is two
// backslashes.
const char kUninstallKey[] = "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall";
const char kEntryPrefix[] = "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\";
constexpr uint32_t kKeyRead = 0x20019;

std::string stringValue(const port::RegValue& v) {
  if (v.err || (v.type != port::kRegSz && v.type != port::kRegExpandSz)) return "";
  return v.text.substr(0, v.text.find('\0'));
}

// Appends the view's entries; the error when its Uninstall key cannot be read.
Error appendView(port::RegView view, std::vector<uninstRegistData>& list) {
  port::RegSubkeys keys = port::regEnumSubkeys(kUninstallKey, kKeyRead, view);
  if (keys.err) return keys.err;
  for (std::string& name : keys.names) {
    uninstallDetail d = getUninstallDetail(name, view);
    list.push_back({std::move(name), std::move(d.DisplayName), std::move(d.InstallLocation),
                    std::move(d.UninstallString)});
  }
  return std::nullopt;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// path is the folder itself or lies inside it: C:\Foo holds C:\Foo\x.exe but not
// C:\Foobar\x.exe. A folder written with its closing separator holds whatever follows it.
bool withinFolder(std::string_view path, std::string_view folder) {
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || isSeparator(folder.back()) ||
         isSeparator(path[folder.size()]);
}

}  // namespace

uninstallList getUninstallList() {
  uninstallList out;
  // A 32-bit build sees the 32-bit view; most plug-ins live there, so it comes first. The
  // 64-bit view follows for plug-ins built for it.
  Error err32 = appendView(port::RegView::Wow32, out.list);
  Error err64 = appendView(port::RegView::Wow64, out.list);
  if (err32 && err64) {
    out.list.clear();
    out.err = "Uninstall key: 32-bit view: " + *err32 + "; 64-bit view: " + *err64;
  }
  return out;
}

uninstallDetail getUninstallDetail(const std::string& subkey, port::RegView view) {
  port::RegValues r = port::regReadValues(kEntryPrefix + subkey, kKeyRead, view,
                                          {"DisplayName", "InstallLocation", "UninstallString"});
  if (r.openErr || r.values.size() != 3) return {};
  return {stringValue(r.values[0]), stringValue(r.values[1]), stringValue(r.values[2])};
}

std::string getUninstallString(const std::vector<uninstRegistData>& list, std::string_view path) {
  if (path.empty()) return "";
  for (const uninstRegistData& e : list) {
    if (e.InstallLocation.empty()) continue;
    if (withinFolder(path, e.InstallLocation)) return e.UninstallString;
  }
  return "";
}

}  // namespace varnok
