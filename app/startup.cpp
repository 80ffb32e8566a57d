#include "app/startup.h"

#include <mutex>
#include <thread>

#include "actions/program_parts.h"
#include "app/first_run.h"
#include "app/notice_texts.h"
#include "app/shutdown.h"
#include "app/tray_menu.h"
#include "app/tray_status.h"
#include "port/files.h"
#include "port/library.h"
#include "port/process.h"
#include "port/system.h"
#include "port/ui.h"
#include "services/process_state.h"
#include "services/secret.h"
#include "services/shell.h"
#include "services/state_watch.h"
#include "services/task.h"
#include "services/trace.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok {

namespace {

// The directory part of a Windows path; a bare volume keeps its root separator ("C:\").
std::string directoryOf(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return "";
  std::string dir = path.substr(0, sep);
  if (dir.size() == 2 && dir[1] == ':') dir.push_back('\\');
  return dir;
}

// The heap in use after each step of start-up, for the trace (bench/idle prints it); nothing
// is measured while the trace is off. The server's task sets itself up beside the later steps.
struct heapSteps {
  const bool on = traceOn();
  std::string stores, port, component, icon;

  void after(std::string& step) const {
    if (on) step = std::to_string(port::heapInUse().bytes);
  }
  void trace() const {
    if (!on) return;
    const port::HeapUse now = port::heapInUse();
    traceEvent("startup-heap", {{"stores", stores},
                                {"port", port},
                                {"component", component},
                                {"icon", icon},
                                {"ready", std::to_string(now.bytes)},
                                {"blocks", std::to_string(now.blocks)}});
  }
};

std::string serverGoneText(int port) {
  return texts::kServerGoneBefore + std::to_string(port) + texts::kServerGoneAfter;
}

}  // namespace

void fixWorkingDirectory() {
  port::PathResult exe = port::exePath();
  if (exe.err) return;
  std::string dir = directoryOf(exe.path);
  port::PathResult cwd = port::currentDir();
  if (cwd.err) return;
  if (dir != cwd.path) port::setCurrentDir(dir);
}

Error initProcessEventDLL(int port, const std::string& secret,
                          const std::function<Error()>& loaded) {
  // Only the copy beside the executable is loaded, never one found elsewhere on the search
  // path or in the current directory.
  port::PathResult exe = port::exePath();
  if (exe.err) return "DLL Load failed";
  std::string dir = directoryOf(exe.path);
  if (!dir.empty() && dir.back() != '\\') dir.push_back('\\');
  port::LoadedLibrary lib = port::loadLibrary(dir + kProcessEventDll);
  if (lib.err) return "DLL Load failed";
  port::ExportAddress init = port::findExport(lib.handle, "InitProcessEvent");
  port::ExportAddress destroy = port::findExport(lib.handle, "DestroyProcessEvent");
  if (!init) return "processEventInitProc not found";
  if (!destroy) return "processEventDestroyProc not found";
  if (loaded)
    if (Error e = loaded()) return e;
  processEvent.init = init;
  processEvent.destroy = destroy;
  // The secret goes before the port, so that the component's first report carries it.
  if (port::ExportAddress setSecret = port::findExport(lib.handle, "SetProcessEventSecret"))
    port::callSetProcessEventSecret(setSecret, secret);
  port::callInitProcessEvent(init, static_cast<uintptr_t>(port));
  return std::nullopt;
}

bool hasDevWebFlag(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--dev-web") return true;
  return false;
}

void serverEnded(int port) {
  traceEvent("server-gone", {{"port", std::to_string(port)}});
  winMsgBox(0, serverGoneText(port), texts::kBoxCaption, 0);
  shutdownVARNOK();
}

int runVarnok(const std::vector<std::string>& args, const startupTasks& tasks,
              programParts& parts) {
  fixWorkingDirectory();

  port::MutexResult mutex = port::createNamedMutex(kMutexName);
  if (mutex.alreadyExisted) {
    if (tasks.secondStart) tasks.secondStart();
    return 0;
  }

  appConfig.loadAtStart();
  const bool profileFileExisted = port::fileExists(kTargetFileName);
  parts.profiles.load();

  if (hasDevWebFlag(args)) devWeb = true;
  heapSteps heap;
  heap.after(heap.stores);

  // The port: the server's socket is bound here, on a free port or else on the default one,
  // so the port that the component, the page and the trace are told stays the server's. It
  // listens once the component has loaded: while a box says that the component is missing, a
  // connection is refused at once rather than left waiting. Without a socket the program does
  // not start: it shows why and ends before anything else is started.
  if (tasks.openServer) {
    serverSocket socket = tasks.openServer(0);
    if (socket.err) socket = tasks.openServer(kDefaultPort);
    if (socket.err) {
      traceEvent("server-not-listening",
                 {{"port", std::to_string(kDefaultPort)}, {"error", *socket.err}});
      winMsgBox(0, serverGoneText(kDefaultPort), texts::kBoxCaption, 0);
      return 0;
    }
    localPort = socket.port;
    traceEvent("port-held", {{"port", std::to_string(localPort)}});
  }
  heap.after(heap.port);

  componentSecret = makeSecret();
  Error notListening;
  auto listen = [&tasks, &notListening]() -> Error {
    if (tasks.listenServer) notListening = tasks.listenServer();
    return notListening;
  };
  if (Error e = initProcessEventDLL(localPort, componentSecret, listen)) {
    if (notListening) {
      traceEvent("server-not-listening",
                 {{"port", std::to_string(localPort)}, {"error", *notListening}});
      winMsgBox(0, serverGoneText(localPort), texts::kBoxCaption, 0);
    } else {
      winMsgBox(0, texts::kComponentMissing, texts::kBoxCaption, 0);
    }
    return 0;
  }
  traceEvent("started", {{"port", std::to_string(localPort)}, {"devWeb", devWeb ? "1" : "0"}});
  heap.after(heap.component);

  // Without its server the program does not run on (see serverEnded).
  if (tasks.webserv && startTask(tasks.webserv)) serverEnded(localPort);
  if (tasks.startDetection) tasks.startDetection();
  // The server listens already: the page can be opened at once.
  if (tasks.greetFirstStart && opensPageAtFirstStart(profileFileExisted, appConfig.BootOpenWeb))
    greetAtFirstStart(parts.profiles);

  if (appConfig.UseWinNoti && !appConfig.RunAllStop)
    toastMessage(texts::kStartedTitle, texts::kStartedText);

  // The start-up pass runs on a task of its own, and the boot hold after it on that task.
  // Otherwise the boot hold runs on this thread once the icon shows: it is quick then, and a
  // task that ends can leave its stack mapped until another one ends (Wine does).
  bool passOnTask = false;
  if (appConfig.RunAllStop && tasks.stopAllPass) {
    auto pass = [&parts, f = tasks.stopAllPass] {
      parts.passes.serialised([&f](passTurn& turn) { f(turn); });
    };
    auto passThenHold = [pass, hold = tasks.bootHold] {
      pass();
      if (hold) hold();
    };
    passOnTask = !startTask(passThenHold);
    // Without a task of its own the pass runs here, before the icon shows.
    if (!passOnTask) pass();
  }

  if (port::trayCreate()) shutdownVARNOK();
  // What runs is read once the icon shows; until then the tooltip says only the setting.
  const std::string tooltip =
      tasks.followState ? trayTooltip({appConfig.DetectWeb, {}}) : std::string("VARNOK");
  if (Error e = port::trayShow(kIdleIconId, tooltip)) {
    traceEvent("fatal", {{"error", *e}});
    port::exitProcess(2);
  }
  traceEvent("tray-shown", {{"tooltip", tooltip}});
  buildTrayMenu();
  port::trayOnDoubleClick(onTrayDoubleClick);
  heap.after(heap.icon);
  if (tasks.followState) {
    parts.trayWatch = [&parts] { scheduleTrayRefresh(parts); };
    parts.passes.watch().set(&parts.trayWatch);
  }
  if (!passOnTask && tasks.bootHold) tasks.bootHold();
  // The icon shows what runs now: read here, or, while the start-up pass holds the profiles,
  // on a task that waits for it.
  if (tasks.followState) {
    if (passOnTask)
      scheduleTrayRefresh(parts);
    else
      refreshTray(parts);
  }
  heap.trace();

  auto onCommand = [&parts](uint32_t id) { onTrayCommand(parts, id); };
  auto menuOpened = [] {
    onTrayMenuOpening();
    traceEvent("menu-opened", {});
  };
  if (Error e = port::trayRunLoop(onCommand, menuOpened)) port::printLine(*e);
  // The server, the detection loop and passes may still run: end the process here rather than
  // return into the static destructors under them. No shutdown sequence on this path.
  port::exitProcess(0);
}

}  // namespace varnok
