// The admin API and the browser endpoints. Each handler reads its parameters, takes the lock
// over the state that it touches, calls the store, the settings, the inventory or the engine,
// and fills in the reply.
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "control/engine.h"
#include "control/inventory.h"
#include "detect/browser_registry.h"
#include "port/process.h"
#include "services/task.h"
#include "services/worker_pool.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"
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

bool holdsAnything(const varnokProcess& p) {
  return (p.Process && !p.Process->empty()) || (p.Service && !p.Service->empty());
}

// A stop or start pass over the profiles named in "siteNames"; nothing when the value is
// missing or is not a JSON list of texts.
void selectedPass(const webRequest& req, void (*pass)(const OptList<oneTarget>&)) {
  std::vector<std::string> names;
  if (decodeJson(formValue(parseForm(req), "siteNames"), names)) return;
  mutexLock lock(targetsMu);
  pass(makeSelectedTargetData(names));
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

void newProcess(const webContext&, const webRequest& req, webReply&) {
  webForm form = parseForm(req);
  uint32_t pid = atoUint32(formValue(form, "p"));
  uint32_t hwnd = atoUint32(formValue(form, "wh"));
  browserJobs().post([pid, hwnd] { addNewBrowser(pid, hwnd); });
}

void delProcess(const webContext&, const webRequest& req, webReply&) {
  uint32_t pid = atoUint32(formValue(parseForm(req), "p"));
  browserJobs().post([pid] { delBrowser(pid); });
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
}

void getOldProcess(const webContext&, const webRequest&, webReply& reply) {
  mutexLock lock(snapshotMu);
  if (holdsAnything(savedSnapshot)) reply.body = encodeJson(savedSnapshot);
}

void newTarget(const webContext&, const webRequest& req, webReply&) {
  addTarget(formValue(parseForm(req), "target"));
}

void delTarget(const webContext&, const webRequest& req, webReply&) {
  removeTarget(formValue(parseForm(req), "siteName"));
}

std::vector<oneTargetCnt> countRunning(const OptList<oneTarget>& targets,
                                       const std::vector<Win32_Process>& processes,
                                       const std::vector<Win32_Service>& services) {
  std::vector<oneTargetCnt> counts;
  if (!targets) return counts;
  // The live names once, so that every stored entry is one look-up.
  nameSet running, stoppable, refusing;
  for (const Win32_Process& p : processes) running.insert(p.Name);
  for (const Win32_Service& s : services) (s.AcceptStop ? stoppable : refusing).insert(s.Name);
  counts.resize(targets->size());
  for (size_t i = 0; i < targets->size(); ++i) {
    const oneTarget& t = (*targets)[i];
    counts[i].Process = countPresent(t.Process, running);
    counts[i].Service = countPresent(t.Service, stoppable);
    counts[i].NsService = countPresent(t.NsService, refusing);
  }
  return counts;
}

void getTargetList(const webContext&, const webRequest&, webReply& reply) {
  {
    mutexLock lock(targetsMu);
    // A failed query counts as an empty list.
    std::vector<Win32_Process> processes = getCurrProcess().list;
    std::vector<Win32_Service> services = getCurrService().list;
    targetList list;
    list.Count = countRunning(targetStore.Targets, processes, services);
    // The store lends its profiles to the encoder under the lock and gets them back on every
    // path: a copy of them all would cost a quarter of this request.
    list.Targets = std::move(targetStore.Targets);
    struct giveBack {
      targetList& from;
      ~giveBack() { targetStore.Targets = std::move(from.Targets); }
    } lent{list};
    reply.body = encodeJson(list);
  }
  // The two inventories are freed by now; give their memory back once the reply is out.
  reply.afterWrite = port::trimHeap;
}

void allStopAndStart(const webContext&, const webRequest& req, webReply&) {
  std::string cmd = formValue(parseForm(req), "cmd");
  mutexLock lock(targetsMu);
  if (cmd == "start") {
    processSvcStart(targetStore.Targets);
  } else if (cmd == "stop") {
    processSvcStop(targetStore.Targets);
  }
}

void selectStop(const webContext&, const webRequest& req, webReply&) {
  selectedPass(req, processSvcStop);
}

void selectStart(const webContext&, const webRequest& req, webReply&) {
  selectedPass(req, processSvcStart);
}

void saveConfig(const webContext&, const webRequest& req, webReply&) {
  std::string text = formValue(parseForm(req), "cfgjson");
  varnokConfig record;  // every setting that the text leaves out is off
  if (decodeJson(text, record)) return;
  replaceConfig(record, text);
}

void getConfig(const webContext&, const webRequest&, webReply& reply) {
  reply.body = encodeJson(snapshotConfig());
}

void shutdownProc(const webContext& ctx, const webRequest&, webReply& reply) {
  Error noTask = startTask([exit = ctx.shutdown] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (exit) exit();
  });
  // Without a task of its own the program still ends, once the reply has gone out.
  if (noTask) reply.afterWrite = ctx.shutdown;
}

void getVersion(const webContext&, const webRequest&, webReply& reply) {
  reply.body = kVersion;
}

}  // namespace varnok
