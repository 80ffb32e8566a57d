// The program's start-up sequence and its exit paths, above the operating-system layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "port/error.h"

namespace varnok {

struct programParts;
class passTurn;

inline constexpr const char* kMutexName = "mtx_running_varnok";
inline constexpr const char* kProcessEventDll = "ProcessEvent.dll";
inline constexpr const char* kServerAddress = "127.0.0.1";

// The server's socket as start-up bound it: the port it holds, or why it could not.
struct serverSocket {
  int port = 0;
  Error err;
};

// The concurrent activities that start-up launches, each on its own task except site
// detection, which start-up only switches on (it gets a task while browser windows are
// registered). An empty one is not started (the unit tests leave them out).
struct startupTasks {
  // Binds the server's socket on kServerAddress at port (0: a free one that the system
  // assigns) when start-up chooses the port, holding it from then on; listenServer makes it
  // listen once the component has loaded; webserv then serves that socket on its own task and
  // returns only when it has none to serve. Without openServer localPort keeps its default.
  std::function<serverSocket(int port)> openServer;
  std::function<Error()> listenServer;
  std::function<void()> webserv;
  std::function<void()> startDetection;
  // Holds back or gives back the plug-ins' start at Windows' start-up as BootHold says
  // (control/boot_hold.h), on a task of its own.
  std::function<void()> bootHold;
  std::function<void(passTurn&)> stopAllPass;  // the start-up stop pass, in a turn of passes
  // A start while VARNOK runs already: asks the running copy to open its page
  // (second_start.h) before this one ends.
  std::function<void()> secondStart;
  // The tray icon follows every pass and settings change (tray_status.h), and the first start
  // of a copy opens the admin page (first_run.h). The unit tests of start-up leave both out.
  bool followState = false;
  bool greetFirstStart = false;
};

// Makes the executable's directory the current directory when it is not already.
void fixWorkingDirectory();

// Loads ProcessEvent.dll from the executable's directory, resolves both entries, hands the
// component its secret through SetProcessEventSecret when it has that entry, and calls
// InitProcessEvent(port). The error names the first thing that was missing. loaded, when
// given, runs once both entries are found and before the component is told anything; its
// error is returned and the component is not started.
Error initProcessEventDLL(int port, const std::string& secret,
                          const std::function<Error()>& loaded = {});

// The program's own server: openServer holds a socket of web/listener.h, listenServer makes
// it listen, webserv runs the server of web/server.h on it and then ends the program (serverEnded).
void addProgramServer(startupTasks& tasks, programParts& parts);

// True when "--dev-web" is one of the arguments after the program name.
bool hasDevWebFlag(const std::vector<std::string>& args);

// What follows the end of the server's task (it lost its socket and could not have it again,
// or could not start): a message box tells the user and the program ends in order. It never
// runs on without its server: the port that the component and the page know would be free
// for any program to take.
[[noreturn]] void serverEnded(int port);

// Runs start-up and then the tray's message loop; returns the process's exit status on the
// paths that return (the others end the process themselves).
int runVarnok(const std::vector<std::string>& args, const startupTasks& tasks, programParts& parts);

}  // namespace varnok
