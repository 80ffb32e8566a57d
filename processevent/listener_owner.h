// Whose listening socket the sender's connection reached: the decision over the rows of the
// system's IPv4 listener table, so that a report and its secret go only to a listener of
// this process.
#pragma once

#include <cstdint>
#include <vector>

namespace processevent {

// One listening IPv4 socket, in host byte order (127.0.0.1 is 0x7F000001, 0.0.0.0 is 0).
// ownerPid is 0 when the system does not name the owner.
struct ListenerRow {
  uint32_t address = 0;
  uint16_t port = 0;
  uint32_t ownerPid = 0;
};

enum class ListenerOwner {
  ours,     // every listener that a connection to 127.0.0.1:port can reach is this process's
  foreign,  // one of them belongs to another process, or none is in the table
  unknown,  // the table names no owner at all (Wine), so nothing can be told
};

struct ListenerCheck {
  ListenerOwner owner = ListenerOwner::unknown;
  uint32_t otherPid = 0;  // foreign: the other owner as the table names it; 0 when there is none
};

// The listeners on 127.0.0.1:port and 0.0.0.0:port decide; any other process among them makes
// it foreign.
ListenerCheck listenerOwner(const std::vector<ListenerRow>& rows, uint16_t port, uint32_t self);

}  // namespace processevent
