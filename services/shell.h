// The small services that every part of the program shares: desktop notices, the message box,
// opening an address in the browser, and launching hidden child processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "port/launch.h"

namespace varnok {

// Shows one desktop notice and returns after it was handed over. Callers test UseWinNoti.
void toastMessage(std::string_view title, std::string_view text);

int winMsgBox(uintptr_t owner, std::string_view text, std::string_view caption, uint32_t style);

// Opens url with the user's default handler through "cmd.exe /C start", hidden, started as the
// user at the desktop (port::LaunchOptions::asDesktopUser); without a shell nothing is opened.
void openWeb(std::string_view url);

// Start a hidden child without waiting / and wait for it (an exit code other than 0 is an
// error), with VARNOK's own token. program is a file name (looked up along the search path) or
// a path.
Error execCommandStart(const std::string& program, const std::vector<std::string>& args);
Error execCommandRun(const std::string& program, const std::vector<std::string>& args);

// execCommandStart for the plug-ins' own programs and uninstallers, which choose how the child
// is shown, where it runs, as whom and whether it is followed (see port::LaunchOptions; wait
// is ignored). With an empty program, commandLine is started as it stands, the program taken
// from it by the system; otherwise commandLine is built from program and args.
struct childStart {
  Error err;                    // nothing was created
  port::ChildHandle child = 0;  // with keepChild: the running child, for the caller to release
};
childStart execChildStart(const std::string& program, const std::vector<std::string>& args,
                          const port::LaunchOptions& options);
childStart execCommandLineStart(const std::string& commandLine, const port::LaunchOptions& options);

// The full path of a tool in the system directory (net.exe, taskkill.exe, cmd.exe), so that
// a program of the same name in the current directory or on the search path never runs in
// its place; empty when the system directory is not known.
std::string systemToolPath(std::string_view file);

}  // namespace varnok
