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

#include "actions/capture_snapshot.h"
#include "actions/consent.h"
#include "actions/held.h"
#include "actions/passes.h"
#include "actions/profiles.h"
#include "actions/settings.h"
#include "control/autostart.h"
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
#include "services/task.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/profile_share.h"
#include "store/site_name.h"
#include "store/target_store.h"
#include "varnok_version.h"
#include "web/form.h"
#include "web/handlers.h"
#include "web/replies.h"

namespace varnok {

namespace {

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

// Every process and service of the snapshot that is never a plug-in, by the capture's rule.
guardedSnapshot guardedInSnapshot(const varnokProcess& snapshot) {
  guardedSnapshot out;
  if (!snapshot.Process || !snapshot.Service) return out;
  guardView view = judgeLive(*snapshot.Process, *snapshot.Service);
  for (size_t i = 0; i < view.processes.size(); ++i) {
    guardReason why = processGuard(view.basis, view.processes[i], guardUse::capture);
    if (why != guardReason::none)
      out.Process.push_back({view.processes[i].pid, view.processes[i].name, guardReasonText(why)});
  }
  for (const Win32_Service& s : *snapshot.Service) {
    auto judged = view.services.find(s.Name);
    if (judged != view.services.end() && judged->second != guardReason::none)
      out.Service.push_back({s.Name, guardReasonText(judged->second)});
  }
  return out;
}

// The snapshot's processes that came without any command line (neither the process nor its
// file told one), which a start pass could not start again.
std::vector<unstartableProcess> noCommandLineInSnapshot(const varnokProcess& snapshot) {
  std::vector<unstartableProcess> out;
  if (snapshot.Process)
    for (const Win32_Process& p : *snapshot.Process)
      if (p.CommandLine.empty()) out.push_back({p.ProcessId, p.Name});
  return out;
}

// One list per profile, by position: its programs stored without a command line.
std::vector<std::vector<namedEntry>> noCommandLineInTargets(const OptList<oneTarget>& targets) {
  std::vector<std::vector<namedEntry>> out;
  if (targets)
    for (const oneTarget& t : *targets) {
      std::vector<namedEntry>& names = out.emplace_back();
      if (t.Process)
        for (const Win32_Process& p : *t.Process)
          if (p.CommandLine.empty()) names.push_back({p.Name});
    }
  return out;
}

// The entries of a list that passes skip.
template <typename Record, typename Judge>
std::vector<guardedEntry> guardedEntries(const OptList<Record>& entries, Judge judge) {
  std::vector<guardedEntry> out;
  if (entries)
    for (const Record& r : *entries) {
      guardReason why = judge(r);
      if (why != guardReason::none) out.push_back({r.Name, guardReasonText(why)});
    }
  return out;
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
      return errorJson("notSaved");
    case saveState::refused:
      return errorJson("notRead");
  }
  return "";
}

// Where the earlier content of a file that did not read cleanly at start was kept, as full
// paths, for the page to tell once; none when no file's was.
std::optional<std::vector<std::string>> backupPaths(const std::vector<std::string>& names) {
  port::PathResult dir = port::currentDir();
  std::vector<std::string> out;
  for (const std::string& name : names)
    if (!name.empty()) out.push_back(dir.err ? name : dir.path + "\\" + name);
  if (out.empty()) return std::nullopt;
  return out;
}

// A stop or start pass over the profiles named in "siteNames"; nothing when the value is
// missing or is not a JSON list of texts.
void selectedPass(const webContext& ctx, const webRequest& req, passKind kind) {
  std::vector<std::string> names;
  if (decodeJson(formValue(parseForm(req), "siteNames"), names)) return;
  if (kind == passKind::stop)
    stopSelected(*ctx.parts, names, passTrigger::page);
  else
    startSelected(*ctx.parts, names, passTrigger::page);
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
  ctx.browsers->postJob([&browsers = *ctx.browsers, pid, hwnd, image = std::move(image)]() mutable {
    browsers.addNewBrowser(pid, hwnd, std::move(image));
  });
}

void delProcess(const webContext& ctx, const webRequest& req, webReply&) {
  uint32_t pid = atoUint32(formValue(parseForm(req), "p"));
  ctx.browsers->postJob([&browsers = *ctx.browsers, pid] { browsers.delBrowser(pid); });
}

void awaitBrowserJobs(browserRegistry& browsers) {
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  if (browsers.postJob([&done] { done.set_value(); })) ran.wait();
}

void titleProcess(const webContext& ctx, const webRequest& req, webReply&) {
  ctx.detection->wakeSiteDetection(atoUint32(formValue(parseForm(req), "p")));
}

void getProcess(const webContext& ctx, const webRequest& req, webReply& reply) {
  std::string what = formValue(parseForm(req), "req");
  varnokProcess snapshot = takeInventory();
  if (what == "start") {
    ctx.capture->keep(snapshot);
  } else if (what == "end") {
    ctx.capture->forget();
  }
  snapshotReply out;
  out.NoCommandLine = noCommandLineInSnapshot(snapshot);
  out.Guarded = guardedInSnapshot(snapshot);
  out.Process = std::move(snapshot.Process);
  out.Service = std::move(snapshot.Service);
  reply.body = toJson(out);
}

void getOldProcess(const webContext& ctx, const webRequest&, webReply& reply) {
  reply.body = ctx.capture->json();
}

void cancelCapture(const webContext& ctx, const webRequest&, webReply&) {
  ctx.capture->forget();
}

void newTarget(const webContext& ctx, const webRequest& req, webReply& reply) {
  // A text that is no named profile, or a change the user did not allow, has no reply.
  profileOutcome out = addProfile(*ctx.parts, formValue(parseForm(req), "target"));
  if (out.saved) reply.body = changeReply(*out.saved);
}

void delTarget(const webContext& ctx, const webRequest& req, webReply& reply) {
  // The page sends the name exactly as the list gave it (percent-encoded UTF-8), and the store
  // holds only UTF-8 names, so a name of the list always matches its profile.
  profileOutcome out = deleteProfile(*ctx.parts, formValue(parseForm(req), "siteName"));
  reply.body = changeReply(*out.saved);
  if (reply.body.empty() && !out.found) reply.body = errorJson("notFound");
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

// One per profile, by position: the entries that passes skip.
std::vector<guardedProfile> guardedInTargets(const OptList<oneTarget>& targets,
                                             const guardView& view) {
  std::vector<guardedProfile> out;
  if (!targets) return out;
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
  for (const oneTarget& t : *targets)
    out.push_back({guardedEntries(t.Process, program), guardedEntries(t.Service, service),
                   guardedEntries(t.NsService, service)});
  return out;
}

// Bytes is absent when processes run yet none could be read, which is no figure rather than
// 0; Shared is told per profile only.
memoryReply memoryOf(const memoryFigure& f, bool withShared) {
  memoryReply out;
  if (!(f.read == 0 && f.unread > 0)) out.Bytes = f.bytes;
  out.Read = f.read;
  out.Unread = f.unread;
  if (withShared) out.Shared = f.shared;
  return out;
}

}  // namespace

void getTargetList(const webContext& ctx, const webRequest&, webReply& reply) {
  targetListReply out;
  std::vector<std::string> backups;
  // A profile file held since start is loaded as soon as it can be read.
  profileCopy profiles = ctx.profiles->copy();
  backups.push_back(profiles.backup);
  const OptList<oneTarget>& targets = profiles.targets;
  // The counts are read with no pass running beside them, so that they show what a pass left.
  ctx.passes->serialised([&](passTurn&) {
    // A failed query counts as an empty list.
    std::vector<Win32_Process> processes = getCurrProcess().list;
    std::vector<Win32_Service> services = getCurrService().list;
    out.Count = countRunning(targets, processes, services);
    // The machine judged once, for the marks and the figures; nothing to judge without profiles.
    guardView view;
    if (targets) view = judgeLive(processes, services, scopeOf(targets));
    out.Guarded = guardedInTargets(targets, view);
    // What the running plug-ins use now, read at this request and at no other time.
    sitesMemory used = measureSites(targets, processes, services, view);
    for (const memoryFigure& f : used.sites) out.Memory.push_back(memoryOf(f, true));
    out.MemoryTotal = memoryOf(used.total, false);
  });
  out.NoCommandLine = noCommandLineInTargets(targets);
  out.Targets = {toJson(targets)};
  // The page asks for the list after every action: a settings file held since start is
  // taken as soon as it can be read, whether or not the settings are shown.
  appConfig.catchUp();
  backups.push_back(appConfig.backupName());
  // Only when there is one to tell: the reply is otherwise the list as it always was.
  out.Backups = backupPaths(backups);
  reply.body = toJson(out);
  // The two inventories are freed by now; give their memory back once the reply is out.
  reply.afterWrite = port::trimHeap;
}

void getActivity(const webContext& ctx, const webRequest&, webReply& reply) {
  activityView view = ctx.activity->recent();
  activityReply out;
  out.Recorded = view.recorded;
  for (passRecord& r : view.passes)
    out.Passes.push_back({r.time, passKindText(r.kind), passTriggerText(r.trigger),
                          std::move(r.sites), r.siteCount, r.programs, r.services, r.removals,
                          r.freedBytes, r.freedUnread});
  reply.body = toJson(out);
}

void allStopAndStart(const webContext& ctx, const webRequest& req, webReply&) {
  std::string cmd = formValue(parseForm(req), "cmd");
  if (cmd == "start") {
    startAll(*ctx.parts, passTrigger::page);
  } else if (cmd == "stop") {
    stopAll(*ctx.parts, passTrigger::page);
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
  reply.body = changeReply(replaceSettings(*ctx.parts, record, text));
}

void getConfig(const webContext&, const webRequest&, webReply& reply) {
  appConfig.catchUp();  // a file held since start is read again, so the page shows the user's own
  reply.body = encodeJson(appConfig.snapshot());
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

std::string refusalReply(replaceRefusal r) {
  return errorJson(replaceRefusalCode(r));
}

}  // namespace

void getInstalled(const webContext&, const webRequest&, webReply& reply) {
  installedView view = currentInstalled();
  installedReply out;
  auto noteUnknown = [&](const std::vector<Win32_Process>& list) {
    for (const Win32_Process& p : list)
      if (commandLineUnknown(p)) out.NoCommandLine.push_back(p.ProcessId);
  };
  for (installedProduct& p : view.products) {
    noteUnknown(p.Process);
    out.Products.push_back({std::move(p.DisplayName), std::move(p.Publisher),
                            std::move(p.InstallLocation), folderSourceText(p.from),
                            std::move(p.Process), std::move(p.Service)});
  }
  noteUnknown(view.otherProcesses);
  out.Process = std::move(view.otherProcesses);
  out.Service = std::move(view.otherServices);
  out.Error = view.err ? "uninstallList" : "";
  reply.body = toJson(out);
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
  profileOutcome out = replaceProfile(*ctx.parts, siteName, target, before);
  if (out.refusal != replaceRefusal::none)
    reply.body = refusalReply(out.refusal);
  else if (out.answer != consentAnswer::allowed)
    reply.body = errorJson(out.answer == consentAnswer::busy ? "busy" : "declined");
  else
    reply.body = changeReply(*out.saved);
}

}  // namespace varnok
