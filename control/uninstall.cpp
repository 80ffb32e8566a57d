// The Uninstall key is read in both registry views on every call; nothing is cached.
#include "control/uninstall.h"

#include <algorithm>

#include "port/desktop_user.h"
#include "port/paths.h"

namespace varnok {

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kEntryPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr uint32_t kKeyRead = 0x20019;

// Text up to its first NUL; a REG_EXPAND_SZ value with its environment references expanded,
// as it means (left as stored when the expansion fails).
std::string stringValue(const port::RegValue& v) {
  if (v.err || (v.type != port::kRegSz && v.type != port::kRegExpandSz)) return "";
  std::string text = v.text.substr(0, v.text.find('\0'));
  if (v.type == port::kRegExpandSz) {
    port::PathResult expanded = port::expandEnvironment(text);
    if (!expanded.err) text = std::move(expanded.path);
  }
  return text;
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

// Appends the view's entries with the named values; the error when its Uninstall key cannot
// be read.
// Under HKEY_USERS, userKey is the user's SID and a backslash; under HKLM it is empty.
Error appendEntries(port::RegView view, const std::vector<std::string>& valueNames,
                    std::vector<uninstallEntry>& list, port::RegRoot root = port::RegRoot::machine,
                    const std::string& userKey = "") {
  port::RegSubkeys keys = port::regEnumSubkeys(root, userKey + kUninstallKey, kKeyRead, view);
  if (keys.err) return keys.err;
  for (std::string& name : keys.names) {
    uninstallEntry e{std::move(name), view, std::vector<std::string>(valueNames.size())};
    port::RegValues r =
        port::regReadValues(root, userKey + kEntryPrefix + e.subkey, kKeyRead, view, valueNames);
    if (!r.openErr && r.values.size() == valueNames.size())
      for (size_t i = 0; i < valueNames.size(); ++i) e.values[i] = stringValue(r.values[i]);
    list.push_back(std::move(e));
  }
  return std::nullopt;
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
  port::PathResult expanded = port::expandEnvironment(std::string(path));
  const pathKey names = canonicalPath(expanded.err ? path : expanded.path);
  for (const uninstRegistData& e : list) {
    if (e.InstallLocation.empty()) continue;
    if (withinFolder(names, canonicalPath(e.InstallLocation))) return e.UninstallString;
  }
  return "";
}

uninstallEntries readUninstallEntries(const std::vector<std::string>& valueNames) {
  uninstallEntries out;
  // The same views in the same order as getUninstallList.
  Error err32 = appendEntries(port::RegView::Wow32, valueNames, out.list);
  Error err64 = appendEntries(port::RegView::Wow64, valueNames, out.list);
  if (err32 && err64) {
    out.list.clear();
    out.err = "Uninstall key: 32-bit view: " + *err32 + "; 64-bit view: " + *err64;
    return out;
  }
  // Products installed for one user only: those of the user at the desktop, and of the account
  // VARNOK runs as where that is another (an elevated VARNOK's own HKCU may be an
  // administrator's). A user's key is one in both views; most users have none, which is no
  // error.
  std::vector<std::string> sids;
  for (const port::AccountResult& a : {port::desktopUser(), port::processUser()})
    if (!a.err && !a.sid.empty() && std::find(sids.begin(), sids.end(), a.sid) == sids.end())
      sids.push_back(a.sid);
  for (const std::string& sid : sids)
    (void)appendEntries(port::RegView::Wow64, valueNames, out.list, port::RegRoot::users,
                        sid + "\\");
  return out;
}

// Leading separators stay as names of their own (empty), so that "\\\\server\\share" stays
// apart from "\\server\\share".
pathKey canonicalPath(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  text = port::longPathName(text);
  pathKey names;
  size_t at = 0;
  for (; at < text.size() && text[at] == '\\'; ++at) names.emplace_back();
  while (at < text.size()) {
    size_t end = std::min(text.find('\\', at), text.size());
    if (end > at) names.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

bool withinFolder(const pathKey& path, const pathKey& folder) {
  if (folder.empty() || folder.size() > path.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (!port::equalIgnoringCase(path[i], folder[i])) return false;
  return true;
}

}  // namespace varnok
