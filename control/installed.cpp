// The installed products with what runs from their folders.
#include "control/installed.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "control/inventory.h"
#include "control/plugin_launch.h"
#include "control/uninstall.h"
#include "port/paths.h"

namespace varnok {

namespace {

// Blanks and tabs only, on both ends. A text made of nothing else gives an empty string.
std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// If expansion fails, the text is returned unchanged, so a path with an unknown variable is still
// compared by its raw text.
std::string expanded(const std::string& text) {
  port::PathResult r = port::expandEnvironment(text);
  return r.err ? text : std::move(r.path);
}

// The file that a DisplayIcon value names: quotes and the icon index (",0", ",-101") aside.
std::string iconFile(std::string_view icon) {
  // Quotes are dropped first. Then the part after the last comma is cut only when it is an
  // optional minus followed by digits or blanks. For example, "C:\App\a.exe",-101 gives
  // C:\App\a.exe, while C:\A,B\x.exe keeps its comma because "B\x.exe" is not an index.
  std::string s;
  for (char c : icon)
    if (c != '"') s += c;
  size_t comma = s.find_last_of(',');
  if (comma != std::string::npos) {
    size_t digits = comma + 1;
    if (digits < s.size() && s[digits] == '-') ++digits;
    if (digits < s.size() && s.find_first_not_of("0123456789 ", digits) == std::string::npos)
      s.erase(comma);
  }
  return trimmed(s);
}

// A prefix test on the trimmed text, ignoring letter case. "Microsoft Corporation" and "MICROSOFT"
// both pass; " Micro Focus" does not.
bool isMicrosoft(std::string_view publisher) {
  std::string p = trimmed(publisher);
  static const std::string kMicrosoft = "microsoft";
  if (p.size() < kMicrosoft.size()) return false;
  for (size_t i = 0; i < kMicrosoft.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(p[i]))) != kMicrosoft[i])
      return false;
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A folder that can hold a product's files: not empty and not a drive's root.
bool usableFolder(const pathKey& key) {
  // Empty names are not counted, so at least two named segments are needed.
  size_t named = 0;
  for (const std::string& name : key) named += name.empty() ? 0 : 1;
  return named >= 2;
}

// A product while the entries are shared out.
struct candidate {
  installedProduct product;
  pathKey folder;     // empty: claims nothing
  bool shown = true;  // false: Windows' own or VARNOK's; it claims, and drops what it claims
};

// The index of the candidate with the deepest folder that holds path; -1 when none.
int owner(const std::vector<candidate>& all, const pathKey& path) {
  // The deepest folder is the one with the most segments. For C:\Foo\bin\x.exe, C:\Foo\bin (three)
  // beats C:\Foo (two). On equal depth the earlier candidate is kept, because the test is strictly
  // greater.
  int best = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].folder.empty() || !withinFolder(path, all[i].folder)) continue;
    if (best < 0 || all[i].folder.size() > all[static_cast<size_t>(best)].folder.size())
      best = static_cast<int>(i);
  }
  return best;
}

}  // namespace

const char* folderSourceText(folderSource s) {
  switch (s) {
    case folderSource::none:
      return "";
    case folderSource::installLocation:
      return "InstallLocation";
    case folderSource::displayIcon:
      return "DisplayIcon";
    case folderSource::uninstaller:
      return "UninstallString";
  }
  return "";
}

std::pair<std::string, folderSource> productFolder(const uninstallProduct& entry,
                                                   const std::string& windowsDir) {
  // A non-empty InstallLocation decides alone. If it is unusable, such as a drive's root, the
  // result is none, with no fallback to DisplayIcon or UninstallString. The folder is returned as
  // written, unexpanded.
  std::string location = trimmed(entry.InstallLocation);
  // Some installers write the folder in quotes.
  location.erase(std::remove(location.begin(), location.end(), '"'), location.end());
  if (!location.empty())
    return usableFolder(canonicalPath(expanded(location)))
               ? std::pair{location, folderSource::installLocation}
               : std::pair{std::string(), folderSource::none};
  // A file inside the Windows folder gives no folder. Otherwise System32, where MsiExec.exe lies,
  // would become the folder of every product it uninstalls.
  auto fileFolder = [&](const std::string& file) -> std::string {
    if (file.empty()) return "";
    std::string path = expanded(file);
    if (!windowsDir.empty() && insideWindowsFolder(windowsDir, path)) return "";
    std::string folder = folderOf(path);
    return usableFolder(canonicalPath(folder)) ? folder : "";
  };
  // DisplayIcon is tried before UninstallString. Each is used only when it yields a usable folder.
  if (std::string f = fileFolder(iconFile(entry.DisplayIcon)); !f.empty())
    return {f, folderSource::displayIcon};
  if (std::string f = fileFolder(programText(entry.UninstallString)); !f.empty())
    return {f, folderSource::uninstaller};
  return {"", folderSource::none};
}

installedView groupInstalled(const std::vector<uninstallProduct>& entries,
                             const std::vector<Win32_Process>& processes,
                             const std::vector<Win32_Service>& services, const guardView& view) {
  installedView out;
  const guardBasis& basis = view.basis;
  // When VARNOK's path is unknown, this key stays empty and no product is hidden as VARNOK's.
  const pathKey self = basis.selfPath.empty() ? pathKey{} : canonicalPath(basis.selfPath);

  std::vector<candidate> all;
  std::unordered_set<std::string> seen;  // name and folder of each product taken
  for (const uninstallProduct& e : entries) {
    std::string name = trimmed(e.DisplayName);
    if (name.empty()) continue;  // Windows lists no entry without a name either
    auto [folder, from] = productFolder(e, basis.windowsDir);
    candidate c;
    c.product.DisplayName = e.DisplayName;
    c.product.Publisher = e.Publisher;
    c.product.InstallLocation = folder;
    c.product.from = from;
    if (!folder.empty()) c.folder = canonicalPath(expanded(folder));
    // The key is the lower-cased name, a newline, then each folder segment lower-cased and
    // followed by "\". The same product in both registry views is taken once, the first time seen.
    // The same name with a different folder is kept twice.
    std::string key = lowered(name) + '\n';
    for (const std::string& n : c.folder) key += lowered(n) + '\\';
    if (!seen.insert(key).second) continue;
    // Hidden candidates stay in the list. They still claim the processes and services under their
    // folder, so those are dropped instead of falling into the "other" lists.
    c.shown = !isMicrosoft(e.Publisher) &&
              !(!folder.empty() && !basis.windowsDir.empty() &&
                (insideWindowsFolder(basis.windowsDir, expanded(folder)) ||
                 withinFolder(canonicalPath(basis.windowsDir), c.folder))) &&
              !(!self.empty() && !c.folder.empty() && withinFolder(self, c.folder));
    all.push_back(std::move(c));
  }

  // Programs of one path share one look-up.
  std::unordered_map<std::string, int> owners;
  // The cache is keyed by the expanded path text. The -1 placed on insertion is replaced by the
  // real look-up only the first time a path is seen.
  auto ownerOf = [&](const std::string& path) {
    auto [it, added] = owners.try_emplace(path, -1);
    if (added) it->second = owner(all, canonicalPath(path));
    return it->second;
  };

  // Process id 0 is never taken as a service's host.
  std::unordered_set<uint32_t> servicePids;
  for (const Win32_Service& s : services)
    if (s.ProcessId != 0) servicePids.insert(s.ProcessId);

  for (size_t i = 0; i < processes.size(); ++i) {
    const Win32_Process& p = processes[i];
    processFacts facts;
    // view.processes follows the inventory's order, so index i names the same process. Fields it
    // lacks fall back to the record's own name and id.
    if (i < view.processes.size()) facts = view.processes[i];
    if (facts.name.empty()) facts.name = p.Name;
    if (facts.pid == 0) facts.pid = p.ProcessId;
    // The pass rule, not the capture's: a plug-in program that a start pass started again is
    // still the plug-in's.
    if (processGuard(basis, facts, guardUse::pass) != guardReason::none) continue;
    if (p.ProcessId != 0 && servicePids.count(p.ProcessId)) continue;
    // The table's executable path is preferred. Without it, the program is taken from the command
    // line's text.
    std::string path = facts.path.empty() ? programText(p.CommandLine) : facts.path;
    int at = path.empty() ? -1 : ownerOf(expanded(path));
    // With no owner, the process goes to the "other" list. One owned by a hidden candidate is
    // dropped silently.
    if (at < 0) {
      out.otherProcesses.push_back(p);
    } else if (all[static_cast<size_t>(at)].shown) {
      all[static_cast<size_t>(at)].product.Process.push_back(p);
    }
  }

  for (const Win32_Service& s : services) {
    // A service within the view's scope keeps its judged reason. Any other service is judged here
    // from its PathName.
    auto judged = view.services.find(s.Name);
    guardReason why =
        judged != view.services.end() ? judged->second : serviceGuard(basis, s.Name, s.PathName);
    if (why != guardReason::none) continue;
    std::string program = programText(s.PathName);
    int at = program.empty() ? -1 : ownerOf(expanded(program));
    if (at < 0) {
      out.otherServices.push_back(s);
    } else if (all[static_cast<size_t>(at)].shown) {
      all[static_cast<size_t>(at)].product.Service.push_back(s);
    }
  }

  for (candidate& c : all)
    if (c.shown) out.products.push_back(std::move(c.product));
  // Products with a process or service sort first, then by lower-cased name. The stable sort keeps
  // entry order for equal names.
  std::stable_sort(out.products.begin(), out.products.end(),
                   [](const installedProduct& a, const installedProduct& b) {
                     bool aRuns = !a.Process.empty() || !a.Service.empty();
                     bool bRuns = !b.Process.empty() || !b.Service.empty();
                     if (aRuns != bRuns) return aRuns;
                     return lowered(a.DisplayName) < lowered(b.DisplayName);
                   });
  return out;
}

installedView currentInstalled() {
  // values come back in the order of the names asked for, which is the field order of
  // uninstallProduct.
  uninstallEntries registry = readUninstallEntries(
      {"DisplayName", "Publisher", "InstallLocation", "UninstallString", "DisplayIcon"});
  std::vector<uninstallProduct> entries;
  entries.reserve(registry.list.size());
  for (uninstallEntry& e : registry.list)
    entries.push_back({std::move(e.values[0]), std::move(e.values[1]), std::move(e.values[2]),
                       std::move(e.values[3]), std::move(e.values[4])});
  // A failed inventory list comes back empty and its error is not reported. Only the registry's
  // error reaches err.
  std::vector<Win32_Process> processes = getCurrProcess().list;
  std::vector<Win32_Service> services = getCurrService().list;
  guardView view = judgeLive(processes, services);
  installedView out = groupInstalled(entries, processes, services, view);
  out.err = registry.err;
  return out;
}

bool commandLineUnknown(const Win32_Process& p) {
  // The inventory removes every quote from a command line it read. So a leading quote can only
  // come from the quoted path it substitutes when the command line could not be read.
  return p.CommandLine.empty() || p.CommandLine.front() == '"';
}

}  // namespace varnok
