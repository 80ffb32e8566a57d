// The "--give-back-boot" switch, which the uninstaller runs: instead of starting, VARNOK gives
// back every start type and logon entry that its record holds back (control/boot_hold.h) and
// ends. It takes no other argument, and does nothing while VARNOK runs from this folder's
// record (the running copy holds the single-instance mutex).
#pragma once

#include <string>
#include <vector>

namespace varnok {

inline constexpr const char* kGiveBackBootSwitch = "--give-back-boot";

// The exit statuses of a "--give-back-boot" run.
inline constexpr int kGiveBackDone = 0;     // nothing is held back any more
inline constexpr int kGiveBackLeft = 1;     // something could not be given back (printed)
inline constexpr int kGiveBackRunning = 3;  // VARNOK runs: nothing was done
inline constexpr int kGiveBackUnread = 4;   // the record does not read: nothing was done

// True when the arguments after the program name are the switch alone.
bool isGiveBackBootRun(const std::vector<std::string>& args);

// Gives everything back from the record beside the executable; one line per failure and a
// summary go to standard output.
int runGiveBackBoot();

}  // namespace varnok
