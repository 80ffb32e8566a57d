#include "processevent/listener_owner.h"

namespace processevent {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kAnyAddress = 0;

}  // namespace

ListenerCheck listenerOwner(const std::vector<ListenerRow>& rows, uint16_t port, uint32_t self) {
  bool ownersShown = false;  // by any row: a table that names none tells nothing
  bool oursSeen = false;
  bool foreignSeen = false;
  uint32_t other = 0;
  for (const ListenerRow& row : rows) {
    if (row.ownerPid != 0) ownersShown = true;
    if (row.port != port || (row.address != kLoopback && row.address != kAnyAddress)) continue;
    if (row.ownerPid == self) {
      oursSeen = true;
    } else if (!foreignSeen) {
      foreignSeen = true;
      other = row.ownerPid;
    }
  }
  if (!ownersShown) return {ListenerOwner::unknown, 0};
  if (foreignSeen) return {ListenerOwner::foreign, other};
  if (!oursSeen) return {ListenerOwner::foreign, 0};
  return {ListenerOwner::ours, 0};
}

}  // namespace processevent
