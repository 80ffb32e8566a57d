// In-memory implementation of the operating-system layer (see fake_os.h).
#include "port/fake/fake_os.h"

#include <thread>

#include <algorithm>

#include "port/fake/fake_boot_config.h"
#include "port/fake/fake_desktop_user.h"
#include "port/fake/fake_files.h"
#include "port/fake/fake_logon_task.h"
#include "port/fake/fake_process_memory.h"
#include "port/fake/fake_service_control.h"
#include "port/fake/fake_system_inventory.h"
#include "port/launch.h"
#include "port/library.h"
#include "port/paths.h"
#include "port/process_table.h"
#include "port/registry.h"
#include "port/service_config.h"
#include "port/system.h"
#include "port/ui.h"

namespace varnok::port {

namespace {
using Lock = recursiveLock;

// The one shared FakeOs, reached through fakeOs(). Functions here take its recursive mutex before
// touching members.
FakeOs* instance = new FakeOs;  // never destroyed: tasks may still use it at exit

// A backslash, slash or colon anywhere makes the program a location, as "tools\\a.exe" or
// "C:a.exe", rather than a bare name looked up in searchPath.
bool hasDirectory(const std::string& program) {
  return program.find_first_of("\\/:") != std::string::npos;
}
}  // namespace

FakeOs& fakeOs() {
  return *instance;
}

namespace {
// Every member back to its fresh value; the caller holds the lock. The mutex stays where it is.
void resetMembers() VARNOK_REQUIRES(instance->mu) {
  // A default-constructed FakeOs supplies the fresh values, and each member listed below is moved
  // into the instance. fresh.mu is locked so its guarded members may be read.
  FakeOs fresh;
  recursiveLock unshared(fresh.mu);
#define RESET(m) instance->m = std::move(fresh.m)
  RESET(exePath);
  RESET(currentDir);
  RESET(systemDirectory);
  RESET(setCurrentDirCalls);
  RESET(mutexExists);
  RESET(mutexErr);
  RESET(mutexesCreated);
  RESET(env);
  RESET(printed);
  RESET(longNames);
  RESET(expandErr);
  RESET(registry);
  RESET(serviceBinaryPaths);
  RESET(registryAccess);
  RESET(registryViews);
  RESET(userRegistry);
  RESET(registryReads);
  RESET(searchPath);
  RESET(existingFiles);
  RESET(launches);
  RESET(launchExitCode);
  RESET(launchErr);
  RESET(refusedCommandLines);
  RESET(childrenRunning);
  RESET(releasedChildren);
  RESET(libraries);
  RESET(libraryCalls);
  RESET(tcpRows);
  RESET(tcpErr);
  RESET(processSessions);
  RESET(processId);
  RESET(processRows);
  RESET(processTableErr);
  RESET(processTableReads);
  RESET(messageBoxes);
  RESET(messageBoxResult);
  RESET(yesNoBoxes);
  RESET(yesNoAnswer);
  RESET(notices);
  RESET(noticeErr);
  RESET(trayCreateFails);
  RESET(trayShowFails);
  RESET(trayCreated);
  RESET(trayVisible);
  RESET(trayIconResource);
  RESET(trayTooltip);
  RESET(trayMenu);
  RESET(trayClicks);
  RESET(loopResult);
  RESET(trayCalls);
#undef RESET
}
}  // namespace

void resetFakeOs() {
  // The other stand-ins are reset after this lock is let go: they take it while holding their
  // own (ending a fake process asks the process table), so it is never held while taking theirs.
  {
    Lock l(instance->mu);
    resetMembers();
  }
  resetFakeFiles();
  resetFakeTaskScheduler();
  resetFakeAccounts();
  resetFakeServices();
  resetFakeBootConfig();
  resetFakeProcessMemory();
  resetFakeSystemInventory();
}

// ---- system.h
PathResult exePath() {
  // An unset exePath yields an empty path with an error rather than an empty string as success.
  Lock l(fakeOs().mu);
  if (!fakeOs().exePath) return {"", "no executable path"};
  return {*fakeOs().exePath, std::nullopt};
}

PathResult currentDir() {
  Lock l(fakeOs().mu);
  if (!fakeOs().currentDir) return {"", "no current directory"};
  return {*fakeOs().currentDir, std::nullopt};
}

// Never fails. Each request is appended in order, repeats included, and becomes the current
// directory.
Error setCurrentDir(const std::string& dir) {
  Lock l(fakeOs().mu);
  fakeOs().setCurrentDirCalls.push_back(dir);
  fakeOs().currentDir = dir;
  return std::nullopt;
}

PathResult systemDirectory() {
  Lock l(fakeOs().mu);
  return {fakeOs().systemDirectory, std::nullopt};
}

// The name is recorded, and the answer is the scripted mutexExists and mutexErr whatever the name,
// so a second creation of the same name answers the same.
MutexResult createNamedMutex(const std::string& name) {
  Lock l(fakeOs().mu);
  fakeOs().mutexesCreated.push_back(name);
  return {fakeOs().mutexExists, fakeOs().mutexErr};
}

// The lookup is exact-case here, while expandEnvironment matches names ignoring case.
std::optional<std::string> getEnv(const std::string& name) {
  Lock l(fakeOs().mu);
  auto it = fakeOs().env.find(name);
  if (it == fakeOs().env.end()) return std::nullopt;
  return it->second;
}

// ---- paths.h
namespace {
// Only ASCII letters fold. Bytes of other UTF-8 letters compare exactly.
char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

// The four-iterator std::equal is false when lengths differ, so a prefix never equals the whole.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

PathResult expandEnvironment(const std::string& text) {
  Lock l(fakeOs().mu);
  if (fakeOs().expandErr) return {"", fakeOs().expandErr};
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('%', at);
    size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string_view name(text.data() + open + 1, close - open - 1);
    auto var = std::find_if(fakeOs().env.begin(), fakeOs().env.end(),
                            [&](const auto& v) { return equalIgnoringCase(v.first, name); });
    out.append(text, at, open - at);
    // "%%" names nothing, so one percent sign is kept and the second is looked at again as a
    // possible opener.
    if (name.empty() || var == fakeOs().env.end()) {
      // Not a reference: the first percent sign stays, the second may open one.
      out += '%';
      at = open + 1;
      continue;
    }
    out += var->second;
    at = close + 1;
  }
  out.append(text, at);
  return {out, std::nullopt};
}

// Each round replaces the longest short form that matches the front of the path ignoring case and
// ends at a backslash or at the end. Example: {"C:\\PROGRA~1" -> "C:\\Program Files"} turns
// "c:\\progra~1\\x" into "C:\\Program Files\\x", and the next round finds nothing.
std::string longPathName(const std::string& path) {
  Lock l(fakeOs().mu);
  std::string out = path;
  // At most one round per entry plus one. Chained mappings resolve, and mappings that feed each
  // other cannot loop forever.
  for (size_t round = 0; round <= fakeOs().longNames.size(); ++round) {
    const std::pair<const std::string, std::string>* best = nullptr;
    for (const auto& entry : fakeOs().longNames) {
      const std::string& shortForm = entry.first;
      if (shortForm.empty() || shortForm.size() > out.size()) continue;
      if (!equalIgnoringCase(std::string_view(out).substr(0, shortForm.size()), shortForm))
        continue;
      // So "C:\\PROGRA~1" does not match "C:\\PROGRA~10".
      if (out.size() > shortForm.size() && out[shortForm.size()] != '\\') continue;
      // Entries that map to themselves ignoring case are skipped; they would only use up rounds.
      if (equalIgnoringCase(shortForm, entry.second)) continue;
      if (!best || shortForm.size() > best->first.size()) best = &entry;
    }
    if (!best) break;
    out = best->second + out.substr(best->first.size());
  }
  return out;
}

void printLine(const std::string& line) {
  Lock l(fakeOs().mu);
  fakeOs().printed.push_back(line);
}

// Throws instead of ending the process. A test catches FakeExit for the status, and nothing after
// the call runs.
void exitProcess(int status) {
  throw FakeExit{status};
}

// ---- registry.h
RegWrite regSetString(const std::string& keyPath, uint32_t access, const std::string& valueName,
                      const std::string& data) {
  Lock l(fakeOs().mu);
  // The access is recorded before any check, so rejected calls appear too.
  fakeOs().registryAccess.push_back(access);
  // A bad path or a missing key fills both error fields alike. Writes never create keys: a test
  // must put the key in registry first.
  if (Error bad = keyPathError(keyPath)) return {bad, bad};
  auto key = fakeOs().registry.find(keyPath);
  if (key == fakeOs().registry.end()) return {"key not found", "key not found"};
  key->second[valueName] = data;
  return {};
}

RegWrite regDeleteValue(const std::string& keyPath, uint32_t access, const std::string& valueName) {
  Lock l(fakeOs().mu);
  fakeOs().registryAccess.push_back(access);
  if (Error bad = keyPathError(keyPath)) return {bad, bad};
  auto key = fakeOs().registry.find(keyPath);
  if (key == fakeOs().registry.end()) return {"key not found", "key not found"};
  // A missing value fills only the second field and leaves the first empty.
  if (key->second.erase(valueName) == 0) return {std::nullopt, "value not found"};
  return {};
}

namespace {
// The key of the reading side, after recording the attempt; nullptr with err when it cannot be
// opened.
const FakeRegKey* openFakeKey(const std::string& keyPath, uint32_t access, RegView view, Error& err)
    VARNOK_REQUIRES(fakeOs().mu) {
  // Every attempt is recorded with its view, also those that fail. Failure order: bad path,
  // missing key, then the key's openErr.
  fakeOs().registryReads.push_back({keyPath, access, view});
  if (Error bad = keyPathError(keyPath)) {
    err = bad;
    return nullptr;
  }
  // operator[] gives an empty map for a view never set, so its lookups just miss.
  auto& keys = fakeOs().registryViews[view];
  auto key = keys.find(keyPath);
  if (key == keys.end()) {
    err = "key not found";
    return nullptr;
  }
  if (key->second.openErr) {
    err = key->second.openErr;
    return nullptr;
  }
  return &key->second;
}

// The named values of key, as regReadValues answers them.
RegValues valuesOf(const FakeRegKey& key, const std::vector<std::string>& valueNames) {
  RegValues out;
  for (const std::string& name : valueNames) {
    auto v = key.values.find(name);
    if (v == key.values.end()) {
      // A missing value fails on its own while the other names are still read.
      out.values.push_back({kRegNone, "", "value not found"});
      continue;
    }
    // Only the three string types carry data. Other types come back with their type and empty
    // text.
    bool text =
        v->second.type == kRegSz || v->second.type == kRegExpandSz || v->second.type == kRegMultiSz;
    out.values.push_back({v->second.type, text ? v->second.data : "", std::nullopt});
  }
  return out;
}
}  // namespace

RegSubkeys regEnumSubkeys(const std::string& keyPath, uint32_t access, RegView view) {
  Lock l(fakeOs().mu);
  Error err;
  const FakeRegKey* key = openFakeKey(keyPath, access, view, err);
  if (!key) return {{}, err};
  // enumErr applies only after the key opened.
  if (key->enumErr) return {{}, key->enumErr};
  return {key->subkeys, std::nullopt};
}

RegValues regReadValues(const std::string& keyPath, uint32_t access, RegView view,
                        const std::vector<std::string>& valueNames) {
  Lock l(fakeOs().mu);
  Error err;
  const FakeRegKey* key = openFakeKey(keyPath, access, view, err);
  if (!key) return {{}, err};
  return valuesOf(*key, valueNames);
}

// The machine root delegates and is recorded in registryReads. The user root records nothing and
// ignores view and access, since one key serves both views.
RegSubkeys regEnumSubkeys(RegRoot root, const std::string& keyPath, uint32_t access, RegView view) {
  if (root == RegRoot::machine) return regEnumSubkeys(keyPath, access, view);
  if (Error bad = keyPathError(keyPath)) return {{}, bad};
  Lock l(fakeOs().mu);
  auto key = fakeOs().userRegistry.find(keyPath);
  if (key == fakeOs().userRegistry.end()) return {{}, "key not found"};
  if (key->second.openErr) return {{}, key->second.openErr};
  if (key->second.enumErr) return {{}, key->second.enumErr};
  return {key->second.subkeys, std::nullopt};
}

RegValues regReadValues(RegRoot root, const std::string& keyPath, uint32_t access, RegView view,
                        const std::vector<std::string>& valueNames) {
  if (root == RegRoot::machine) return regReadValues(keyPath, access, view, valueNames);
  if (Error bad = keyPathError(keyPath)) return {{}, bad};
  Lock l(fakeOs().mu);
  auto key = fakeOs().userRegistry.find(keyPath);
  if (key == fakeOs().userRegistry.end()) return {{}, "key not found"};
  if (key->second.openErr) return {{}, key->second.openErr};
  return valuesOf(key->second, valueNames);
}

// ---- service_config.h
std::optional<std::string> serviceBinaryPath(const std::string& serviceName) {
  Lock l(fakeOs().mu);
  auto it = fakeOs().serviceBinaryPaths.find(serviceName);
  if (it == fakeOs().serviceBinaryPaths.end()) return std::nullopt;
  return it->second;
}

// ---- launch.h
FoundProgram findProgram(const std::string& program) {
  FakeOs& os = fakeOs();
  Lock l(os.mu);
  // Bare names resolve only through searchPath, by exact name. A name with a directory must be
  // listed verbatim in existingFiles and is returned as given.
  if (!hasDirectory(program)) {
    auto it = os.searchPath.find(program);
    if (it == os.searchPath.end()) return {"", "program not found"};
    return {it->second, std::nullopt};
  }
  if (std::find(os.existingFiles.begin(), os.existingFiles.end(), program) ==
      os.existingFiles.end())
    return {"", "program not found"};
  return {program, std::nullopt};
}

namespace {
// It is never reset, so handles from before a reset are not found in childrenRunning afterwards.
ChildHandle lastChild = 0;  // survives resets, so stale handles stay unknown
}  // namespace

LaunchResult launchChild(const std::string& programPath, const std::string& commandLine,
                         const LaunchOptions& options) {
  FakeOs& os = fakeOs();
  Lock l(os.mu);
  // The launch is recorded in every outcome; started is cleared when it fails.
  FakeLaunch launch{programPath,     commandLine,        options.wait,
                    options.visible, options.workingDir, options.asDesktopUser};
  bool refused = std::find(os.refusedCommandLines.begin(), os.refusedCommandLines.end(),
                           commandLine) != os.refusedCommandLines.end();
  // Failure order: launchErr, then the desktop user's error when asDesktopUser is set, then a
  // refused command line. desktopUser() takes the accounts' mutex while os.mu is held.
  Error err = os.launchErr;
  // As Windows: without a shell there is no token of the user's to start the child with.
  if (!err && options.asDesktopUser) err = desktopUser().err;
  if (!err && refused) err = "the system refused to create the process";
  if (err) {
    launch.started = false;
    os.launches.push_back(launch);
    return {err, 0, 0};
  }
  // An exit code is reported only when waited for, otherwise 0.
  LaunchResult r{std::nullopt, options.wait ? os.launchExitCode : 0, 0};
  // Only kept, unwaited children get a handle (1, 2, 3, …) and are marked running. A test ends one
  // by setting its entry to false.
  if (options.keepChild && !options.wait) {
    r.child = launch.child = ++lastChild;
    os.childrenRunning[r.child] = true;
  }
  os.launches.push_back(launch);
  return r;
}

LaunchResult launchHidden(const std::string& programPath, const std::string& commandLine,
                          bool wait) {
  LaunchOptions options;
  options.wait = wait;
  return launchChild(programPath, commandLine, options);
}

// Handle 0 and unknown or stale handles report not running.
bool childRunning(ChildHandle child) {
  Lock l(fakeOs().mu);
  auto it = fakeOs().childrenRunning.find(child);
  return it != fakeOs().childrenRunning.end() && it->second;
}

// Only records the release; childrenRunning is untouched.
void releaseChild(ChildHandle child) {
  Lock l(fakeOs().mu);
  fakeOs().releasedChildren.push_back(child);
}

// ---- library.h
// A fake library handle is 1 + its index in a list of loaded paths; an export address is
// the address of a record naming it. The records are never freed, and their list is never
// destroyed, so that they stay reachable until exit, as loaded code would.
namespace {
// Grows with every successful load and is not cleared by resets. Loading one path twice gives two
// handles, 1 and 2.
std::vector<std::string> loadedPaths;
struct FakeExport {
  std::string library;
  std::string name;
};
// Allocated and never deleted, so the records stay reachable at exit.
std::vector<FakeExport*>& exportsMade = *new std::vector<FakeExport*>;
}  // namespace

LoadedLibrary loadLibrary(const std::string& fullPath) {
  Lock l(fakeOs().mu);
  fakeOs().libraryCalls.push_back("load " + fullPath);
  // Attempts are recorded, including loads of unknown paths.
  if (!fakeOs().libraries.count(fullPath)) return {nullptr, "library not found"};
  loadedPaths.push_back(fullPath);
  // The handle is the count after the push, so the first load gives 1.
  return {reinterpret_cast<LibraryHandle>(loadedPaths.size()), std::nullopt};
}

ExportAddress findExport(LibraryHandle lib, const char* name) {
  Lock l(fakeOs().mu);
  size_t index = reinterpret_cast<size_t>(lib);
  // Handle 0, a null handle, or one past the loaded count finds nothing.
  if (index == 0 || index > loadedPaths.size()) return nullptr;
  const std::string& path = loadedPaths[index - 1];
  // If libraries was reset after the load, operator[] adds an empty entry and the lookup fails.
  const auto& exports = fakeOs().libraries[path];
  if (std::find(exports.begin(), exports.end(), name) == exports.end()) return nullptr;
  // Each call makes a new record, so two lookups of one name return different addresses.
  exportsMade.push_back(new FakeExport{path, name});
  return exportsMade.back();
}

// The three call functions only record the export's name, with the argument where there is one.
// entry must come from findExport, because it is cast back to FakeExport.
void callInitProcessEvent(ExportAddress entry, uintptr_t port) {
  Lock l(fakeOs().mu);
  auto* e = static_cast<FakeExport*>(entry);
  fakeOs().libraryCalls.push_back(e->name + " " + std::to_string(port));
}

void callSetProcessEventSecret(ExportAddress entry, const std::string& secret) {
  Lock l(fakeOs().mu);
  auto* e = static_cast<FakeExport*>(entry);
  fakeOs().libraryCalls.push_back(e->name + " " + secret);
}

void callDestroyProcessEvent(ExportAddress entry) {
  Lock l(fakeOs().mu);
  auto* e = static_cast<FakeExport*>(entry);
  fakeOs().libraryCalls.push_back(e->name);
}

// ---- tcp_owner.h
TcpTable tcpEndpoints() {
  // The read is counted and the delay copied under the lock. The sleep runs unlocked, and the rows
  // are read under a fresh lock, so a test may change them or tcpErr during the delay.
  std::chrono::milliseconds takes;
  {
    Lock l(fakeOs().mu);
    ++fakeOs().tcpReads;
    takes = fakeOs().tcpReadTime;
  }
  std::this_thread::sleep_for(takes);  // a slow table holds no lock of the fake
  Lock l(fakeOs().mu);
  if (fakeOs().tcpErr) return {{}, fakeOs().tcpErr};
  return {fakeOs().tcpRows, std::nullopt};
}

SessionId processSession(uint32_t pid) {
  Lock l(fakeOs().mu);
  auto it = fakeOs().processSessions.find(pid);
  // An unknown pid yields session 0 with an error.
  if (it == fakeOs().processSessions.end()) return {0, "no such process"};
  return {it->second, std::nullopt};
}

uint32_t currentProcessId() {
  Lock l(fakeOs().mu);
  return fakeOs().processId;
}

// ---- process_table.h
ProcessTable processTable(const std::function<bool(std::string_view image)>& askFor) {
  ProcessTable table;
  {
    Lock l(fakeOs().mu);
    ++fakeOs().processTableReads;
    // A scripted error returns no rows; the read is still counted.
    if (fakeOs().processTableErr) return {{}, fakeOs().processTableErr};
    table.rows = fakeOs().processRows;
  }
  // Rows not asked about come without what only the process itself tells.
  if (askFor)
    for (ProcessEntry& e : table.rows)
      if (!askFor(e.image)) {
        // Rows askFor turns down lose their path and creation time. Without askFor, every row
        // keeps them.
        e.path.clear();
        e.created = 0;
      }
  return table;
}

// ---- ui.h
int messageBox(uintptr_t owner, const std::string& text, const std::string& caption,
               uint32_t style) {
  Lock l(fakeOs().mu);
  fakeOs().messageBoxes.push_back({owner, text, caption, style});
  // Every box is recorded, and the scripted result is returned whatever its style.
  return fakeOs().messageBoxResult;
}

namespace {
// Wakes the boxes held open and the tests that wait for them; with fakeOs().mu.
condition yesNoChanged;
// the answer a test gave to the box held open
std::optional<YesNoAnswer> yesNoGiven VARNOK_GUARDED_BY(fakeOs().mu);

// Waits on yesNoChanged until done() holds or bound has passed; what done() last said.
template <typename Done>
bool waitYesNo(std::chrono::milliseconds bound, Done done) VARNOK_REQUIRES(fakeOs().mu) {
  // The deadline is fixed once, so wakeups do not extend the wait. The loop ends when done() holds
  // or waitUntil returns false.
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done() && yesNoChanged.waitUntil(fakeOs().mu, until)) {
  }
  // done() is asked once more, so a change that lands at the deadline still counts.
  return done();
}
}  // namespace

YesNoResult askYesNo(const std::string& text, const std::string& caption,
                     std::chrono::milliseconds timeout, bool defaultYes) {
  recursiveLock l(fakeOs().mu);
  fakeOs().yesNoBoxes.push_back({text, caption, timeout, defaultYes});
  // Wakes waitFakeYesNoAsked, which counts yesNoBoxes.
  yesNoChanged.notifyAll();
  // A preset answer returns at once without holding a box open.
  if (fakeOs().yesNoAnswer) return {*fakeOs().yesNoAnswer, std::nullopt};
  // yesNoOpen counts boxes held open. answerFakeYesNo answers only while one is open and
  // unanswered.
  ++fakeOs().yesNoOpen;
  yesNoGiven.reset();
  bool answered =
      waitYesNo(timeout, []() VARNOK_REQUIRES(fakeOs().mu) { return yesNoGiven.has_value(); });
  --fakeOs().yesNoOpen;
  // A timeout yields YesNoAnswer::timedOut, never the defaultYes choice.
  YesNoAnswer answer = answered ? *yesNoGiven : YesNoAnswer::timedOut;
  // Cleared so the next box starts unanswered. The notify lets a waiting answerer see this box is
  // gone.
  yesNoGiven.reset();
  yesNoChanged.notifyAll();
  return {answer, std::nullopt};
}

// Typically called from a test thread while the program's thread waits in askYesNo. False when no
// open, unanswered box appears within bound; then the answer is dropped.
bool answerFakeYesNo(YesNoAnswer answer, std::chrono::milliseconds bound) {
  recursiveLock l(fakeOs().mu);
  if (!waitYesNo(bound, []() VARNOK_REQUIRES(fakeOs().mu) {
        return fakeOs().yesNoOpen > 0 && !yesNoGiven;
      }))
    return false;
  yesNoGiven = answer;
  yesNoChanged.notifyAll();
  return true;
}

// Counts every box asked, including those a preset yesNoAnswer settled at once.
bool waitFakeYesNoAsked(size_t count, std::chrono::milliseconds bound) {
  recursiveLock l(fakeOs().mu);
  return waitYesNo(bound, [count]() VARNOK_REQUIRES(fakeOs().mu) {
    return fakeOs().yesNoBoxes.size() >= count;
  });
}

Error showNotice(const Notice& notice) {
  Lock l(fakeOs().mu);
  fakeOs().notices.push_back(notice);
  // The notice is recorded even when noticeErr is returned.
  return fakeOs().noticeErr;
}

Error trayCreate() {
  Lock l(fakeOs().mu);
  fakeOs().trayCalls.push_back("create");
  // A failed create leaves trayCreated as it was, so trayExists reflects only successful creation.
  if (fakeOs().trayCreateFails) return "tray window could not be created";
  fakeOs().trayCreated = true;
  return std::nullopt;
}

bool trayExists() {
  Lock l(fakeOs().mu);
  return fakeOs().trayCreated;
}

Error trayShow(int resourceId, const std::string& tooltip) {
  Lock l(fakeOs().mu);
  fakeOs().trayCalls.push_back("show");
  // A failed show leaves visibility, icon and tooltip as they were.
  if (fakeOs().trayShowFails) return "icon could not be shown";
  fakeOs().trayVisible = true;
  fakeOs().trayIconResource = resourceId;
  fakeOs().trayTooltip = tooltip;
  return std::nullopt;
}

void trayAddMenuItem(const std::string& label, uint32_t commandId) {
  Lock l(fakeOs().mu);
  fakeOs().trayMenu.emplace_back(label, commandId);
}

void trayAddMenuSeparator(uint32_t commandId) {
  Lock l(fakeOs().mu);
  // A separator is kept as an entry with an empty label.
  fakeOs().trayMenu.emplace_back("", commandId);
}

Error trayRunLoop(const std::function<void(uint32_t)>& onCommand,
                  const std::function<void()>& onMenuOpened) {
  // The clicks are copied and the lock released before the callbacks run, so other threads are not
  // blocked by them. Each click opens the menu (onMenuOpened) before its command; then loopResult
  // is returned.
  std::vector<uint32_t> clicks;
  {
    Lock l(fakeOs().mu);
    fakeOs().trayCalls.push_back("loop");
    clicks = fakeOs().trayClicks;
  }
  for (uint32_t id : clicks) {
    if (onMenuOpened) onMenuOpened();
    onCommand(id);
  }
  Lock l(fakeOs().mu);
  return fakeOs().loopResult;
}

Error trayRemove() {
  Lock l(fakeOs().mu);
  fakeOs().trayCalls.push_back("remove");
  // The icon is hidden, but trayCreated stays set.
  fakeOs().trayVisible = false;
  return std::nullopt;
}

}  // namespace varnok::port
