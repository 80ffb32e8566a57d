// The admin API and the browser endpoints. Each handler reads its parameters, takes the lock
// over the state that it touches, calls the store, the settings, the inventory or the engine,
// and fills in the reply.
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "control/engine.h"
#include "control/guard.h"
#include "control/installed.h"
#include "control/inventory.h"
#include "control/pass_runner.h"
#include "control/service_state.h"
#include "control/site_memory.h"
#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "port/process.h"
#include "port/system.h"
#include "services/browser_images.h"
#include "services/json_text.h"
#include "services/state_watch.h"
#include "services/task.h"
#include "services/worker_pool.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/profile_share.h"
#include "store/site_name.h"
#include "store/target_store.h"
#include "varnok_version.h"
#include "web/consent.h"
#include "web/form.h"
#include "web/handlers.h"

namespace varnok {

mutex snapshotMu;
varnokProcess savedSnapshot;

namespace {

// The registrations and removals that the component asks for, one after another in the order
// asked, on one thread that ends when there is nothing to do. The queue is bounded: what
// comes beyond it is dropped, as a task that cannot start would be. Never destroyed: a job may
// still run while the process ends.
workerPool& browserJobs() {
  static workerPool* pool = new workerPool({1, 16384, std::chrono::milliseconds(5000)});
  return *pool;
}

// The whole machine, or two absent lists when either query failed.
varnokProcess takeInventory() {
  processList processes = getCurrProcess();
  serviceList services = getCurrService();
  varnokProcess snapshot;
  if (!processes.err && !services.err) {
    snapshot.Process = std::move(processes.list);
    snapshot.Service = std::move(services.list);
  }
  return snapshot;
}

// Appends {"Name":...,"Why":...} (after a comma unless first) to a JSON list being written.
void appendNameWhy(std::string& out, bool& first, std::string_view name, guardReason why) {
  out += first ? "{\"Name\":" : ",{\"Name\":";
  first = false;
  appendJsonString(out, name);
  out += ",\"Why\":";
  appendJsonString(out, guardReasonText(why));
  out += '}';
}

// {"Process":[{"ProcessId":n,"Name":...,"Why":...}],"Service":[{"Name":...,"Why":...}]}: every
// process and service of the snapshot that is never a plug-in, by the capture's rule.
std::string guardedSnapshotJson(const varnokProcess& snapshot) {
  std::string out = "{\"Process\":[";
  if (snapshot.Process && snapshot.Service) {
    guardView view = judgeLive(*snapshot.Process, *snapshot.Service);
    bool first = true;
    for (size_t i = 0; i < view.processes.size(); ++i) {
      guardReason why = processGuard(view.basis, view.processes[i], guardUse::capture);
      if (why == guardReason::none) continue;
      out += first ? "{\"ProcessId\":" : ",{\"ProcessId\":";
      first = false;
      out += std::to_string(view.processes[i].pid) + ",\"Name\":";
      appendJsonString(out, view.processes[i].name);
      out += ",\"Why\":";
      appendJsonString(out, guardReasonText(why));
      out += '}';
    }
    out += "],\"Service\":[";
    first = true;
    for (const Win32_Service& s : *snapshot.Service) {
      auto judged = view.services.find(s.Name);
      guardReason why = judged == view.services.end() ? guardReason::none : judged->second;
      if (why != guardReason::none) appendNameWhy(out, first, s.Name, why);
    }
  } else {
    out += "],\"Service\":[";
  }
  return out + "]}";
}

// [{"ProcessId":n,"Name":...}]: the snapshot's processes that came without any command line
// (neither the process nor its file told one), which a start pass could not start again.
std::string noCommandLineSnapshotJson(const varnokProcess& snapshot) {
  std::string out = "[";
  bool first = true;
  if (snapshot.Process)
    for (const Win32_Process& p : *snapshot.Process) {
      if (!p.CommandLine.empty()) continue;
      out += first ? "{\"ProcessId\":" : ",{\"ProcessId\":";
      first = false;
      out += std::to_string(p.ProcessId) + ",\"Name\":";
      appendJsonString(out, p.Name);
      out += '}';
    }
  return out + "]";
}

// One list per profile, by position: [{"Name":...}] of its programs stored without a command
// line.
std::string noCommandLineTargetsJson(const OptList<oneTarget>& targets) {
  std::string out = "[";
  if (targets)
    for (size_t i = 0; i < targets->size(); ++i) {
      out += i ? ",[" : "[";
      bool first = true;
      if (const auto& list = (*targets)[i].Process)
        for (const Win32_Process& p : *list) {
          if (!p.CommandLine.empty()) continue;
          out += first ? "{\"Name\":" : ",{\"Name\":";
          first = false;
          appendJsonString(out, p.Name);
          out += '}';
        }
      out += ']';
    }
  return out + "]";
}

// Appends ,"key":value to the JSON object in body, which stays empty when it is.
void appendMember(std::string& body, std::string_view key, const std::string& value) {
  if (body.empty() || body.back() != '}') return;
  body.pop_back();
  body += ",\"";
  body += key;
  body += "\":";
  body += value;
  body += '}';
}

// [{"Name":...,"Why":...}] of the entries of a list that passes skip.
template <typename Record, typename Judge>
void appendGuardedEntries(std::string& out, const OptList<Record>& entries, Judge judge) {
  out += '[';
  bool first = true;
  if (entries)
    for (const Record& r : *entries) {
      guardReason why = judge(r);
      if (why != guardReason::none) appendNameWhy(out, first, r.Name, why);
    }
  out += ']';
}

// The reply of a profile or settings change: empty when it is in the file; else the reason
// in the form of the import's replies: {"Error":"notSaved"} (in force until VARNOK ends, the
// file keeps its earlier content) or {"Error":"notRead"} (nothing changed: the file could not
// be read since start).
std::string changeReply(const saveOutcome& outcome) {
  switch (outcome.state) {
    case saveState::saved:
      return "";
    case saveState::kept:
      return "{\"Error\":\"notSaved\"}";
    case saveState::refused:
      return "{\"Error\":\"notRead\"}";
  }
  return "";
}

// [...]: where the earlier content of a file that did not read cleanly at start was kept, as
// full paths, for the page to tell once.
std::string backupsJson(const std::vector<std::string>& names) {
  port::PathResult dir = port::currentDir();
  std::string out = "[";
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (out.size() > 1) out += ',';
    appendJsonString(out, dir.err ? name : dir.path + "\\" + name);
  }
  return out + "]";
}

bool holdsAnything(const varnokProcess& p) {
  return (p.Process && !p.Process->empty()) || (p.Service && !p.Service->empty());
}

// A stop or start pass over the profiles named in "siteNames"; nothing when the value is
// missing or is not a JSON list of texts.
void selectedPass(const webContext& ctx, const webRequest& req, passKind kind) {
  std::vector<std::string> names;
  if (decodeJson(formValue(parseForm(req), "siteNames"), names)) return;
  OptList<oneTarget> selected = ctx.profiles->makeSelectedTargetData(names);
  if (kind == passKind::stop)
    ctx.passes->processSvcStop(selected, passTrigger::page);
  else
    ctx.passes->processSvcStart(selected, passTrigger::page);
}

using nameSet = std::unordered_set<std::string_view>;

// Counts the entries of a list whose Name is in live; each entry adds at most 1.
template <typename Record>
int32_t countPresent(const OptList<Record>& entries, const nameSet& live) {
  int32_t n = 0;
  if (entries)
    for (const Record& r : *entries) n += live.count(r.Name) ? 1 : 0;
  return n;
}

}  // namespace

void newProcess(const webContext& ctx, const webRequest& req, webReply&) {
  webForm form = parseForm(req);
  uint32_t pid = atoUint32(formValue(form, "p"));
  uint32_t hwnd = atoUint32(formValue(form, "wh"));
  // The browser's executable, when the component names it; an unknown name is no browser's.
  std::string image = formValue(form, "n");
  if (!isBrowserImage(image)) image.clear();
  browserJobs().post([&browsers = *ctx.browsers, pid, hwnd, image = std::move(image)]() mutable {
    browsers.addNewBrowser(pid, hwnd, std::move(image));
  });
}

void delProcess(const webContext& ctx, const webRequest& req, webReply&) {
  uint32_t pid = atoUint32(formValue(parseForm(req), "p"));
  browserJobs().post([&browsers = *ctx.browsers, pid] { browsers.delBrowser(pid); });
}

void awaitBrowserJobs() {
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  if (browserJobs().post([&done] { done.set_value(); })) ran.wait();
}

void titleProcess(const webContext& ctx, const webRequest& req, webReply&) {
  ctx.detection->wakeSiteDetection(atoUint32(formValue(parseForm(req), "p")));
}

void getProcess(const webContext&, const webRequest& req, webReply& reply) {
  std::string what = formValue(parseForm(req), "req");
  varnokProcess snapshot = takeInventory();
  {
    mutexLock lock(snapshotMu);
    if (what == "start") {
      savedSnapshot = snapshot;
    } else if (what == "end") {
      savedSnapshot = {};
    }
  }
  reply.body = encodeJson(snapshot);
  appendMember(reply.body, "NoCommandLine", noCommandLineSnapshotJson(snapshot));
  appendMember(reply.body, "Guarded", guardedSnapshotJson(snapshot));
}

void getOldProcess(const webContext&, const webRequest&, webReply& reply) {
  mutexLock lock(snapshotMu);
  if (holdsAnything(savedSnapshot)) reply.body = encodeJson(savedSnapshot);
}

void cancelCapture(const webContext&, const webRequest&, webReply&) {
  mutexLock lock(snapshotMu);
  savedSnapshot = {};
}

void newTarget(const webContext& ctx, const webRequest& req, webReply& reply) {
  std::string text = formValue(parseForm(req), "target");
  // What addTarget would store goes to the user first; it stores nothing of a text that does
  // not read as a named profile, so neither is the user asked about one, nor while the
  // profile file cannot be read.
  oneTarget target;
  if (decodeJson(text, target) || blankSiteName(target.SiteName) || !validUtf8(target.SiteName))
    return;
  if (!ctx.profiles->catchUp()) {
    const saveOutcome refused{saveState::refused, "varnok.json cannot be read"};
    noticeNotSaved(kTargetFileName, refused);
    reply.body = changeReply(refused);
    return;
  }
  if (askStoreConsent({addedEntries(nullptr, target)}) != consentAnswer::allowed) return;
  reply.body = changeReply(ctx.profiles->addTarget(text));
  bootHoldFollowProfiles(*ctx.profiles);
}

void delTarget(const webContext& ctx, const webRequest& req, webReply& reply) {
  // The page sends the name exactly as the list gave it (percent-encoded UTF-8), and the store
  // holds only UTF-8 names, so a name of the list always matches its profile.
  std::string name = formValue(parseForm(req), "siteName");
  const bool found = ctx.profiles->hasTarget(name).value_or(true);
  reply.body = changeReply(ctx.profiles->removeTarget(name));
  if (reply.body.empty() && !found) reply.body = "{\"Error\":\"notFound\"}";
  bootHoldFollowProfiles(*ctx.profiles);
}

std::vector<oneTargetCnt> countRunning(const OptList<oneTarget>& targets,
                                       const std::vector<Win32_Process>& processes,
                                       const std::vector<Win32_Service>& services) {
  std::vector<oneTargetCnt> counts;
  if (!targets) return counts;
  // The live names once, so that every stored entry is one look-up.
  nameSet running, stoppable, refusing;
  for (const Win32_Process& p : processes) running.insert(p.Name);
  // A service counts as stoppable while it runs and accepts stop, by its state and not by its
  // controls alone; a stopped one counts as refusing stop, as Windows lists every stopped one.
  for (const Win32_Service& s : services)
    (serviceStoppable(s) ? stoppable : refusing).insert(s.Name);
  counts.resize(targets->size());
  for (size_t i = 0; i < targets->size(); ++i) {
    const oneTarget& t = (*targets)[i];
    counts[i].Process = countPresent(t.Process, running);
    counts[i].Service = countPresent(t.Service, stoppable);
    counts[i].NsService = countPresent(t.NsService, refusing);
  }
  return counts;
}

namespace {

// One object per profile, by position: {"Process":[...],"Service":[...],"NsService":[...]}, the
// entries that passes skip, each {"Name":...,"Why":...}.
std::string guardedTargetsJson(const OptList<oneTarget>& targets, const guardView& view) {
  std::string out = "[";
  if (!targets) return out + "]";
  // Profiles share entries: each is judged once per request.
  std::unordered_map<std::string, guardReason> programs, judgedServices;
  auto program = [&](const Win32_Process& p) {
    auto [it, added] = programs.try_emplace(p.Name + '\n' + p.CommandLine, guardReason::none);
    if (added) it->second = processEntryGuard(view, p);
    return it->second;
  };
  auto service = [&](const Win32_Service& s) {
    auto [it, added] = judgedServices.try_emplace(s.Name + '\n' + s.PathName, guardReason::none);
    if (added) it->second = serviceEntryGuard(view, s);
    return it->second;
  };
  for (size_t i = 0; i < targets->size(); ++i) {
    const oneTarget& t = (*targets)[i];
    out += i ? ",{\"Process\":" : "{\"Process\":";
    appendGuardedEntries(out, t.Process, program);
    out += ",\"Service\":";
    appendGuardedEntries(out, t.Service, service);
    out += ",\"NsService\":";
    appendGuardedEntries(out, t.NsService, service);
    out += '}';
  }
  return out + "]";
}

// {"Bytes":n|null,"Read":n,"Unread":n,"Shared":[names]}: Bytes is null when processes run yet
// none could be read, which is no figure rather than 0.
std::string memoryJson(const memoryFigure& f, bool withShared) {
  std::string out = "{\"Bytes\":";
  out += f.read == 0 && f.unread > 0 ? "null" : std::to_string(f.bytes);
  out += ",\"Read\":" + std::to_string(f.read) + ",\"Unread\":" + std::to_string(f.unread);
  if (withShared) {
    out += ",\"Shared\":[";
    for (size_t i = 0; i < f.shared.size(); ++i) {
      if (i) out += ',';
      appendJsonString(out, f.shared[i]);
    }
    out += ']';
  }
  return out + '}';
}

std::string sitesMemoryJson(const sitesMemory& m) {
  std::string out = "[";
  for (size_t i = 0; i < m.sites.size(); ++i) {
    if (i) out += ',';
    out += memoryJson(m.sites[i], true);
  }
  return out + "]";
}

}  // namespace

void getTargetList(const webContext& ctx, const webRequest&, webReply& reply) {
  std::string guarded, noCommandLine, memory, memoryTotal;
  std::vector<std::string> backups;
  // A profile file held since start is loaded as soon as it can be read.
  profileCopy profiles = ctx.profiles->copy();
  backups.push_back(profiles.backup);
  targetList list;
  list.Targets = std::move(profiles.targets);
  const OptList<oneTarget>& targets = list.Targets;
  // The counts are read with no pass running beside them, so that they show what a pass left.
  ctx.passes->serialised([&](passTurn&) {
    // A failed query counts as an empty list.
    std::vector<Win32_Process> processes = getCurrProcess().list;
    std::vector<Win32_Service> services = getCurrService().list;
    list.Count = countRunning(targets, processes, services);
    // The machine judged once, for the marks and the figures; nothing to judge without profiles.
    guardView view;
    if (targets) view = judgeLive(processes, services, scopeOf(targets));
    guarded = guardedTargetsJson(targets, view);
    // What the running plug-ins use now, read at this request and at no other time.
    sitesMemory used = measureSites(targets, processes, services, view);
    memory = sitesMemoryJson(used);
    memoryTotal = memoryJson(used.total, false);
  });
  noCommandLine = noCommandLineTargetsJson(targets);
  reply.body = encodeJson(list);
  appendMember(reply.body, "NoCommandLine", noCommandLine);
  appendMember(reply.body, "Guarded", guarded);
  appendMember(reply.body, "Memory", memory);
  appendMember(reply.body, "MemoryTotal", memoryTotal);
  // The page asks for the list after every action: a settings file held since start is
  // taken as soon as it can be read, whether or not the settings are shown.
  catchUpConfig();
  {
    mutexLock lock(configMu);
    backups.push_back(pendingConfigBackup.backup);
  }
  // Only when there is one to tell: the reply is otherwise the list as it always was.
  if (std::string told = backupsJson(backups); told != "[]")
    appendMember(reply.body, "Backups", told);
  // The two inventories are freed by now; give their memory back once the reply is out.
  reply.afterWrite = port::trimHeap;
}

void getActivity(const webContext& ctx, const webRequest&, webReply& reply) {
  activityView view = ctx.activity->recent();
  std::string out = "{\"Recorded\":" + std::to_string(view.recorded) + ",\"Passes\":[";
  for (size_t i = 0; i < view.passes.size(); ++i) {
    const passRecord& r = view.passes[i];
    out += i ? ",{\"Time\":" : "{\"Time\":";
    out += std::to_string(r.time) + ",\"Kind\":\"" + passKindText(r.kind) + "\",\"Trigger\":\"" +
           passTriggerText(r.trigger) + "\",\"Sites\":[";
    for (size_t k = 0; k < r.sites.size(); ++k) {
      if (k) out += ',';
      appendJsonString(out, r.sites[k]);
    }
    out += "],\"SiteCount\":" + std::to_string(r.siteCount) +
           ",\"Programs\":" + std::to_string(r.programs) +
           ",\"Services\":" + std::to_string(r.services) +
           ",\"Removals\":" + std::to_string(r.removals) +
           ",\"Freed\":" + (r.freedBytes ? std::to_string(*r.freedBytes) : "null") +
           ",\"FreedUnread\":" + std::to_string(r.freedUnread) + '}';
  }
  reply.body = out + "]}";
}

void allStopAndStart(const webContext& ctx, const webRequest& req, webReply&) {
  std::string cmd = formValue(parseForm(req), "cmd");
  if (cmd == "start") {
    ctx.passes->processSvcStart(ctx.profiles->copy().targets, passTrigger::page);
  } else if (cmd == "stop") {
    ctx.passes->processSvcStop(ctx.profiles->copy().targets, passTrigger::page);
  }
}

void selectStop(const webContext& ctx, const webRequest& req, webReply&) {
  selectedPass(ctx, req, passKind::stop);
}

void selectStart(const webContext& ctx, const webRequest& req, webReply&) {
  selectedPass(ctx, req, passKind::start);
}

void saveConfig(const webContext& ctx, const webRequest& req, webReply& reply) {
  std::string text = formValue(parseForm(req), "cfgjson");
  varnokConfig record;  // every setting that the text leaves out is off
  if (decodeJson(text, record)) return;
  const bool wasHeld = appConfig.BootHold;
  reply.body = changeReply(replaceConfig(record, text));
  bootHoldFollowSetting(*ctx.profiles, wasHeld);
  tellStateWatcher();  // the tray icon's tooltip names the setting
}

void getConfig(const webContext&, const webRequest&, webReply& reply) {
  catchUpConfig();  // a file held since start is read again, so the page shows the user's own
  reply.body = encodeJson(snapshotConfig());
}

void shutdownProc(const webContext& ctx, const webRequest& req, webReply& reply) {
  // "ask=1", the page's "종료": VARNOK asks in a box of its own whether the plug-ins start
  // again before it ends.
  std::function<void()> end = ctx.shutdown;
  if (formValue(parseForm(req), "ask") == "1" && ctx.quitAsking) end = ctx.quitAsking;
  Error noTask = startTask([end] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (end) end();
  });
  // Without a task of its own the program still ends, once the reply has gone out.
  if (noTask) reply.afterWrite = end;
}

void getVersion(const webContext&, const webRequest& req, webReply& reply) {
  // The API's own version, which clients compare; "of=program" asks for the program's.
  reply.body = formValue(parseForm(req), "of") == "program" ? kProgramVersion : kVersion;
}

// ---- What is installed, and editing a profile in place

namespace {

template <typename Record>
void appendRecords(std::string& out, const std::vector<Record>& records) {
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    out += encodeJson(records[i]);
  }
  out += ']';
}

std::string refusalReply(replaceRefusal r) {
  return std::string("{\"Error\":\"") + replaceRefusalCode(r) + "\"}";
}

}  // namespace

void getInstalled(const webContext&, const webRequest&, webReply& reply) {
  installedView view = currentInstalled();
  std::string out = "{\"Products\":[";
  std::vector<uint32_t> unknown;
  auto noteUnknown = [&](const std::vector<Win32_Process>& list) {
    for (const Win32_Process& p : list)
      if (commandLineUnknown(p)) unknown.push_back(p.ProcessId);
  };
  for (size_t i = 0; i < view.products.size(); ++i) {
    const installedProduct& p = view.products[i];
    out += i ? ",{\"DisplayName\":" : "{\"DisplayName\":";
    appendJsonString(out, p.DisplayName);
    out += ",\"Publisher\":";
    appendJsonString(out, p.Publisher);
    out += ",\"InstallLocation\":";
    appendJsonString(out, p.InstallLocation);
    out += ",\"FolderFrom\":";
    appendJsonString(out, folderSourceText(p.from));
    out += ",\"Process\":";
    appendRecords(out, p.Process);
    out += ",\"Service\":";
    appendRecords(out, p.Service);
    out += '}';
    noteUnknown(p.Process);
  }
  out += "],\"Process\":";
  appendRecords(out, view.otherProcesses);
  out += ",\"Service\":";
  appendRecords(out, view.otherServices);
  noteUnknown(view.otherProcesses);
  out += ",\"NoCommandLine\":[";
  for (size_t i = 0; i < unknown.size(); ++i) out += (i ? "," : "") + std::to_string(unknown[i]);
  out += "],\"Error\":";
  appendJsonString(out, view.err ? "uninstallList" : "");
  reply.body = out + '}';
  reply.afterWrite = port::trimHeap;
}

void replaceTarget(const webContext& ctx, const webRequest& req, webReply& reply) {
  webForm form = parseForm(req);
  std::string siteName = formValue(form, "siteName");
  oneTarget target;
  if (decodeJson(formValue(form, "target"), target)) {
    reply.body = refusalReply(replaceRefusal::invalid);
    return;
  }
  // The profile as the editor loaded it, when it says: a profile changed since (another tab)
  // is not overwritten.
  std::optional<oneTarget> before;
  if (std::string text = formValue(form, "before"); !text.empty()) {
    before.emplace();
    if (decodeJson(text, *before)) {
      reply.body = refusalReply(replaceRefusal::invalid);
      return;
    }
  }
  oneTarget stored;
  const replaceRefusal refusal =
      ctx.profiles->checkReplace(siteName, target, before ? &*before : nullptr, stored);
  if (refusal == replaceRefusal::notRead)
    noticeNotSaved(kTargetFileName, {saveState::refused, "varnok.json cannot be read"});
  if (refusal != replaceRefusal::none) {
    reply.body = refusalReply(refusal);
    return;
  }
  // What the new profile holds that the stored one does not goes to the user first, without
  // the store's lock while the box is open; the profile is replaced only if it is still the
  // one the user was asked about.
  consentAnswer answer = askStoreConsent({addedEntries(&stored, target)});
  if (answer != consentAnswer::allowed) {
    reply.body =
        answer == consentAnswer::busy ? "{\"Error\":\"busy\"}" : "{\"Error\":\"declined\"}";
    return;
  }
  replaceOutcome outcome = ctx.profiles->replaceTarget(siteName, target, stored);
  reply.body = outcome.refusal != replaceRefusal::none ? refusalReply(outcome.refusal)
                                                       : changeReply(outcome.saved);
  if (outcome.refusal == replaceRefusal::none) bootHoldFollowProfiles(*ctx.profiles);
}

}  // namespace varnok
