// "종료" of the tray menu and of the admin page: VARNOK asks, in a Yes/No box of its own,
// whether the plug-ins that it keeps stopped start again before it ends ("예" is the default,
// and also what no answer within kQuitAskTimeout means), runs one start pass over every
// profile when so, and then ends in order (shutdownVARNOK).
#pragma once

#include <chrono>

namespace varnok {

struct programParts;

inline constexpr std::chrono::minutes kQuitAskTimeout{2};

// Asks, starts the plug-ins when so, and ends. Returns only when another request is asking
// already (one box at a time; that one ends the program).
void quitAsking(programParts& parts);

}  // namespace varnok
