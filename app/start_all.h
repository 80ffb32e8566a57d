// The "--start-all" switch, for the uninstaller once it has asked the user: one start pass
// over the profiles of this copy's folder, as "전체 시작" runs it, and then the end. It shows no
// icon, serves nothing and never runs beside a running VARNOK (whose passes are its own).
#pragma once

#include <string>
#include <vector>

namespace varnok {

inline constexpr int kStartAllDone = 0;     // the pass ran
inline constexpr int kStartAllRunning = 1;  // a VARNOK runs: nothing was done
inline constexpr int kStartAllRefused = 2;  // other arguments beside it: nothing was done

// True when "--start-all" is one of the arguments after the program name.
bool asksStartAll(const std::vector<std::string>& args);

// Runs the switch: the arguments must be the program name and "--start-all" alone.
int runStartAll(const std::vector<std::string>& args);

}  // namespace varnok
