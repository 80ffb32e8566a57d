// The passes over all or the named profiles (see passes.h).
#include "actions/passes.h"

namespace varnok {

// The targets come from the store's copy() at the time of the call, and the pass runs in a turn of
// parts.passes.
passCounts stopAll(programParts& parts, passTrigger by) {
  return parts.passes.runStopPass(parts.profiles.copy().targets, by);
}

passCounts startAll(programParts& parts, passTrigger by) {
  return parts.passes.runStartPass(parts.profiles.copy().targets, by);
}

// Runs through the caller's turn instead of parts.passes, so the pass stays inside the turn the
// caller already holds.
passCounts stopAll(programParts& parts, passTurn& turn, passTrigger by) {
  return turn.runStopPass(parts.profiles.copy().targets, by);
}

// Both selected passes build their targets with makeSelectedTargetData, so one list of names picks
// the same profiles for stop and start while the store is unchanged.
passCounts stopSelected(programParts& parts, const std::vector<std::string>& names,
                        passTrigger by) {
  return parts.passes.runStopPass(parts.profiles.makeSelectedTargetData(names), by);
}

passCounts startSelected(programParts& parts, const std::vector<std::string>& names,
                         passTrigger by) {
  return parts.passes.runStartPass(parts.profiles.makeSelectedTargetData(names), by);
}

}  // namespace varnok
