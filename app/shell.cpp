#include "app/shell.h"

#include <chrono>
#include <string>

#include "app/command_line.h"
#include "app/process_state.h"
#include "app/trace.h"
#include "port/launch.h"
#include "port/system.h"
#include "port/ui.h"

namespace varnok {

int localPort = kDefaultPort;
bool devWeb = false;
processEventEntries processEvent;

void toastMessage(std::string_view title, std::string_view text) {
  port::PathResult dir = port::currentDir();
  if (dir.err) return;
  port::Notice n;
  n.appId = "VARNOK";
  n.title = std::string(title);
  n.message = std::string(text);
  n.iconPath = dir.path + "\\www\\varnok.png";
  n.duration = "short";
  traceEvent("notice", {{"title", n.title}, {"text", n.message}, {"icon", n.iconPath}});
  port::showNotice(n);  // a failed hand-over is not the caller's concern
}

int winMsgBox(uintptr_t owner, std::string_view text, std::string_view caption, uint32_t style) {
  traceEvent("msgbox", {{"text", text}, {"caption", caption}});
  return port::messageBox(owner, std::string(text), std::string(caption), style);
}

namespace {

Error launch(const std::string& program, const std::vector<std::string>& args, bool wait) {
  port::FoundProgram found = port::findProgram(program);
  if (found.err) return found.err;
  std::string commandLine = buildCommandLine(program, args);
  traceEvent("launch",
             {{"program", found.path}, {"commandLine", commandLine}, {"wait", wait ? "1" : "0"}});
  auto started = std::chrono::steady_clock::now();
  port::LaunchResult r = port::launchHidden(found.path, commandLine, wait);
  // How long the launch held the caller: until the child ended, or until it was created.
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  started)
                .count();
  traceEvent("launch-ended", {{"program", found.path},
                              {"exitCode", std::to_string(r.exitCode)},
                              {"microseconds", std::to_string(us)}});
  if (r.err) return r.err;
  if (wait && r.exitCode != 0) return "exit status " + std::to_string(r.exitCode);
  return std::nullopt;
}

}  // namespace

std::string systemToolPath(std::string_view file) {
  port::PathResult dir = port::systemDirectory();
  if (dir.err || dir.path.empty()) return "";
  return dir.path + "\\" + std::string(file);
}

void openWeb(std::string_view url) {
  std::string escaped;
  for (char c : url) {
    if (c == '&') escaped.push_back('^');
    escaped.push_back(c);
  }
  if (Error e = execCommandStart(systemToolPath("cmd.exe"), {"/C", "start", escaped}))
    port::printLine(*e);
}

Error execCommandStart(const std::string& program, const std::vector<std::string>& args) {
  return launch(program, args, false);
}

Error execCommandRun(const std::string& program, const std::vector<std::string>& args) {
  return launch(program, args, true);
}

void shutdownVARNOK() {
  traceEvent("shutdown", {});
  if (processEvent.destroy) port::callDestroyProcessEvent(processEvent.destroy);
  if (port::trayExists()) port::trayRemove();
  port::exitProcess(0);
}

}  // namespace varnok
