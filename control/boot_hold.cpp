// The plug-ins held back from Windows' start-up, and given back (see boot_hold.h).
#include "control/boot_hold.h"

#include <algorithm>
#include <set>

#include "control/guard.h"
#include "control/notice_texts.h"
#include "port/desktop_user.h"
#include "port/paths.h"
#include "port/registry.h"
#include "port/service_config.h"
#include "services/json_text.h"
#include "services/shell.h"
#include "store/boot_hold_record.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"

namespace varnok {

namespace {

constexpr const char* kMachineRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUserRun = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A Run key that logon entries are taken from.
struct runKey {
  port::RegRoot root;
  std::string path;
  port::RegView view;
  std::string rootText, viewText;  // as the record names them
};

// The machine's key in both views (they are two keys), and the key of each user whose logon
// starts what it lists: the user at the desktop and the account VARNOK runs as. A user's key is
// the same in both views.
std::vector<runKey> runKeys() {
  std::vector<runKey> keys = {
      {port::RegRoot::machine, kMachineRun, port::RegView::Wow64, "HKLM", "64"},
      {port::RegRoot::machine, kMachineRun, port::RegView::Wow32, "HKLM", "32"}};
  std::set<std::string> sids;
  for (const port::AccountResult& a : {port::desktopUser(), port::processUser()})
    if (!a.err && !a.sid.empty() && sids.insert(a.sid).second)
      keys.push_back({port::RegRoot::users, a.sid + kUserRun, port::RegView::Wow64, a.sid, "64"});
  return keys;
}

runKey keyOf(const heldRunEntry& e) {
  const bool machine = e.Root == "HKLM";
  return {machine ? port::RegRoot::machine : port::RegRoot::users, e.Key,
          e.View == "32" ? port::RegView::Wow32 : port::RegView::Wow64, e.Root, e.View};
}

bool sameEntry(const heldRunEntry& a, const runKey& key, const std::string& name) {
  return a.Root == key.rootText && a.View == key.viewText &&
         port::equalIgnoringCase(a.Key, key.path) && port::equalIgnoringCase(a.Name, name);
}

// The executable that a command line starts, as Windows resolves the path: environment
// references expanded, "/" as "\\", repeated separators as one, short names in long form.
// Empty unless it names a full path (a drive's or a share's).
std::string programPath(std::string_view commandLine) {
  std::string text = programText(commandLine.substr(0, commandLine.find('\0')));
  if (text.find('%') != std::string::npos) {
    port::PathResult expanded = port::expandEnvironment(text);
    if (!expanded.err) text = programText(expanded.path);
  }
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string path;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\\' || i < 2 || text[i - 1] != '\\') path += text[i];
  const bool drive = path.size() > 3 && path[1] == ':' && path[2] == '\\';
  const bool share = path.size() > 2 && path[0] == '\\' && path[1] == '\\';
  if (!drive && !share) return "";
  return port::longPathName(path);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The profiles' programs by their executables' paths, each with the sites that list it.
struct programIndex {
  std::vector<std::pair<std::string, std::vector<std::string>>> programs;
  const std::vector<std::string>* find(const std::string& path) const {
    if (path.empty()) return nullptr;
    for (const auto& [p, sites] : programs)
      if (port::equalIgnoringCase(p, path)) return &sites;
    return nullptr;
  }
};

void addSite(std::vector<std::string>& sites, const std::string& site) {
  if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
}

programIndex programsOf(const OptList<oneTarget>& targets) {
  programIndex index;
  if (!targets) return index;
  for (const oneTarget& t : *targets) {
    if (!t.Process) continue;
    for (const Win32_Process& p : *t.Process) {
      std::string path = programPath(p.CommandLine);
      if (path.empty()) continue;
      auto it = std::find_if(index.programs.begin(), index.programs.end(),
                             [&](const auto& e) { return port::equalIgnoringCase(e.first, path); });
      if (it == index.programs.end()) {
        index.programs.push_back({path, {}});
        it = std::prev(index.programs.end());
      }
      addSite(it->second, t.SiteName);
    }
  }
  return index;
}

// The profiles' stoppable services by name, each with the sites that list it, in profile order.
std::vector<std::pair<std::string, std::vector<std::string>>> servicesOf(
    const OptList<oneTarget>& targets) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  if (!targets) return out;
  for (const oneTarget& t : *targets) {
    if (!t.Service) continue;
    for (const Win32_Service& s : *t.Service) {
      auto it =
          std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == s.Name; });
      if (it == out.end()) {
        out.push_back({s.Name, {}});
        it = std::prev(out.end());
      }
      addSite(it->second, t.SiteName);
    }
  }
  return out;
}

bool isAutomatic(port::StartType t) {
  return t == port::StartType::automatic || t == port::StartType::delayedAutomatic;
}

// One change to make once the record holds it.
struct plannedChange {
  bool service = false;
  heldService svc;
  heldRunEntry entry;
};

Error makeChange(const plannedChange& c) {
  if (c.service) return port::setServiceStart(c.svc.Name, port::StartType::demand);
  runKey key = keyOf(c.entry);
  port::RegRemoval removal = port::regRemoveValue(key.root, key.path, key.view, c.entry.Name);
  return removal.err;
}

void eraseRecordOf(bootHoldRecord& record, const plannedChange& c) {
  if (c.service) {
    std::erase(record.Services, c.svc);
  } else {
    std::erase(record.RunEntries, c.entry);
  }
}

bootHoldFailure recordFailure(const char* action, const Error& err) {
  return {"record", kBootHoldFileName, action, err.value_or("")};
}

}  // namespace

// The record as loaded; a failure when its file does not read.
bool bootHoldState::loaded(bootHoldOutcome& out) {
  if (loadBootHold(file_)) return true;
  const std::string why =
      file_.state == heldFileState::damaged ? " is damaged (" : " cannot be read now (";
  out.failures.push_back(recordFailure(
      "read", std::string(kBootHoldFileName) + why + file_.problem + "); nothing was changed"));
  return false;
}

bootHoldOutcome bootHoldState::hold(const OptList<oneTarget>& targets) {
  bootHoldOutcome out;
  mutexLock lock(mu_);
  if (!loaded(out)) {
    lastFailures_ = out.failures;
    return out;
  }
  const guardBasis basis = currentGuardBasis();
  const bootHoldRecord before = file_.record;
  bootHoldRecord& record = file_.record;
  std::vector<plannedChange> planned;

  for (const auto& listed : servicesOf(targets)) {
    const std::string& name = listed.first;
    port::ServiceStart now = port::serviceStart(name);
    if (now.missing) continue;  // not installed on this PC
    if (now.err) {
      out.failures.push_back({"service", name, "hold", *now.err});
      continue;
    }
    if (serviceGuard(basis, name, now.binaryPath) != guardReason::none) continue;
    auto held = std::find_if(record.Services.begin(), record.Services.end(),
                             [&](const heldService& s) { return s.Name == name; });
    if (held != record.Services.end()) {
      if (now.type == port::StartType::demand) continue;  // still held back
      // Set again since (or the change never landed): what it is now is the original.
      record.Services.erase(held);
      ++out.dropped;
    }
    if (!isAutomatic(now.type)) continue;  // demand, disabled, boot and system stay as they are
    plannedChange c;
    c.service = true;
    c.svc = {name, port::startTypeText(now.type)};
    record.Services.push_back(c.svc);
    planned.push_back(std::move(c));
  }

  const programIndex programs = programsOf(targets);
  for (const runKey& key : runKeys()) {
    port::RegAllValues values = port::regListValues(key.root, key.path, key.view);
    if (values.err) {
      out.failures.push_back({"run", key.rootText + "\\" + key.path, "hold", *values.err});
      continue;
    }
    for (const port::RegNamedValue& v : values.values) {
      if (v.type != port::kRegSz && v.type != port::kRegExpandSz) continue;
      const std::string program = programPath(v.text);
      if (!programs.find(program)) continue;
      processFacts facts;
      facts.name = fileNameOf(program);
      facts.path = program;
      if (processGuard(basis, facts, guardUse::pass) != guardReason::none) continue;
      // An entry that is there again (written anew, or its removal never landed) is recorded
      // as it is now.
      auto stale = std::remove_if(record.RunEntries.begin(), record.RunEntries.end(),
                                  [&](const heldRunEntry& e) { return sameEntry(e, key, v.name); });
      out.dropped += static_cast<int>(record.RunEntries.end() - stale);
      record.RunEntries.erase(stale, record.RunEntries.end());
      plannedChange c;
      c.entry = {key.rootText, key.viewText, key.path, v.name, v.type, v.text};
      record.RunEntries.push_back(c.entry);
      planned.push_back(std::move(c));
    }
  }

  if (record != before) {
    saveOutcome saved = saveBootHold(file_);
    if (saved.state != saveState::saved) {
      // Nothing is changed that the file does not hold.
      file_.record = before;
      out.dropped = 0;
      out.failures.push_back(recordFailure("save", saved.err));
      lastFailures_ = out.failures;
      return out;
    }
  }
  bool undone = false;
  for (const plannedChange& c : planned) {
    if (Error e = makeChange(c)) {
      out.failures.push_back(
          {c.service ? "service" : "run", c.service ? c.svc.Name : c.entry.Name, "hold", *e});
      eraseRecordOf(record, c);
      undone = true;
    } else {
      ++out.held;
    }
  }
  // A record left for a change that was not made is dropped at the next give-back all the same.
  if (undone) {
    saveOutcome saved = saveBootHold(file_);
    if (saved.state != saveState::saved) out.failures.push_back(recordFailure("save", saved.err));
  }
  lastFailures_ = out.failures;
  return out;
}

bootHoldOutcome bootHoldState::giveBack(const OptList<oneTarget>& stillNeeded) {
  bootHoldOutcome out;
  mutexLock lock(mu_);
  if (!loaded(out)) {
    lastFailures_ = out.failures;
    return out;
  }
  const auto neededServices = servicesOf(stillNeeded);
  const programIndex neededPrograms = programsOf(stillNeeded);
  bootHoldRecord& record = file_.record;
  const bootHoldRecord before = record;

  std::vector<heldService> keptServices;
  for (const heldService& s : record.Services) {
    if (std::any_of(neededServices.begin(), neededServices.end(),
                    [&](const auto& n) { return n.first == s.Name; })) {
      keptServices.push_back(s);
      continue;
    }
    port::ServiceStart now = port::serviceStart(s.Name);
    if (now.missing || (!now.err && now.type != port::StartType::demand)) {
      ++out.dropped;  // removed, or set as the user wants it since
      continue;
    }
    Error err = now.err ? now.err : port::setServiceStart(s.Name, port::startTypeOf(s.Original));
    if (err) {
      out.failures.push_back({"service", s.Name, "restore", *err});
      keptServices.push_back(s);
    } else {
      ++out.restored;
    }
  }

  std::vector<heldRunEntry> keptEntries;
  for (const heldRunEntry& e : record.RunEntries) {
    if (neededPrograms.find(programPath(e.Data))) {
      keptEntries.push_back(e);
      continue;
    }
    const runKey key = keyOf(e);
    port::RegAllValues values = port::regListValues(key.root, key.path, key.view);
    if (values.err) {
      out.failures.push_back({"run", e.Name, "restore", *values.err});
      keptEntries.push_back(e);
      continue;
    }
    if (std::any_of(values.values.begin(), values.values.end(), [&](const port::RegNamedValue& v) {
          return port::equalIgnoringCase(v.name, e.Name);
        })) {
      ++out.dropped;  // written again since: the user's or the plug-in's own
      continue;
    }
    if (Error err = port::regPutText(key.root, key.path, key.view, e.Name, e.Type, e.Data)) {
      out.failures.push_back({"run", e.Name, "restore", *err});
      keptEntries.push_back(e);
    } else {
      ++out.restored;
    }
  }

  record.Services = std::move(keptServices);
  record.RunEntries = std::move(keptEntries);
  if (record != before) {
    // Not saved: what was given back stays in the file and is dropped at the next give-back,
    // since it is no longer as VARNOK left it.
    saveOutcome saved = saveBootHold(file_);
    if (saved.state != saveState::saved) out.failures.push_back(recordFailure("save", saved.err));
  }
  lastFailures_ = out.failures;
  return out;
}

std::string bootHoldState::json(const OptList<oneTarget>& targets) {
  mutexLock lock(mu_);
  bootHoldView view;
  view.Unread = !loadBootHold(file_);
  if (view.Unread) {
    view.Damaged = file_.state == heldFileState::damaged;
    view.Path = bootHoldFilePath();
  }
  const auto services = servicesOf(targets);
  const programIndex programs = programsOf(targets);
  for (const heldService& s : file_.record.Services) {
    auto it = std::find_if(services.begin(), services.end(),
                           [&](const auto& n) { return n.first == s.Name; });
    view.Services->push_back(
        {s.Name, s.Original, it == services.end() ? std::vector<std::string>{} : it->second});
  }
  for (const heldRunEntry& e : file_.record.RunEntries) {
    const std::vector<std::string>* sites = programs.find(programPath(e.Data));
    view.RunEntries->push_back({e.Root, e.View, e.Key, e.Name, e.Data.substr(0, e.Data.find('\0')),
                                sites ? *sites : std::vector<std::string>{}});
  }
  view.Failures = lastFailures_;
  return encodeJson(view);
}

bool bootHoldState::readable() {
  mutexLock lock(mu_);
  return loadBootHold(file_);
}

bool bootHoldState::holdsAny() {
  mutexLock lock(mu_);
  return loadBootHold(file_) && !file_.record.empty();
}

void followBootHoldAtStart(bootHoldState& held, profileStore& profiles) {
  // A record that does not read holds what VARNOK changed unknown: nothing is held back or
  // given back, and the user is told where the file is.
  if (!held.readable()) {
    if (appConfig.UseWinNoti)
      toastMessage(texts::kBootHoldUnreadTitle,
                   texts::kBootHoldUnreadBefore + bootHoldFilePath() + texts::kBootHoldUnreadAfter);
    return;
  }
  if (!appConfig.BootHold) {
    if (held.holdsAny()) held.giveBack(std::nullopt);
    return;
  }
  profiles.withProfiles([&held](const OptList<oneTarget>& targets) { held.hold(targets); });
}

setAsideOutcome bootHoldState::setAsideDamaged() {
  mutexLock lock(mu_);
  setAsideOutcome out = setAsideBootHold(file_, std::chrono::system_clock::now());
  if (!out.err) lastFailures_.clear();
  return out;
}

void bootHoldState::forget() {
  mutexLock lock(mu_);
  file_ = {};
  lastFailures_.clear();
}

}  // namespace varnok
