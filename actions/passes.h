// The stop and start passes that the page, the tray, start-up and "--start-all" ask for: each
// over a copy of the profiles (all of them, or those named), in a turn of the program's pass
// runner, recorded with what asked for it. Each returns the pass's counts.
#pragma once

#include <string>
#include <vector>

#include "actions/program_parts.h"

namespace varnok {

passCounts stopAll(programParts& parts, passTrigger by);
passCounts startAll(programParts& parts, passTrigger by);
// The stop pass over all profiles in a turn its caller holds already (the start-up pass).
passCounts stopAll(programParts& parts, passTurn& turn, passTrigger by);

// Over the profiles of the names given that the store holds; a name given twice counts once,
// and names it does not hold are passed over.
passCounts stopSelected(programParts& parts, const std::vector<std::string>& names, passTrigger by);
passCounts startSelected(programParts& parts, const std::vector<std::string>& names,
                         passTrigger by);

}  // namespace varnok
