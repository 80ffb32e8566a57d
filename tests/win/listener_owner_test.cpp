// The component's decision over the system's listener table: whether the listener that a
// connection to 127.0.0.1:port reached belongs to this process.
#include "processevent/listener_owner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace processevent {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kAny = 0;                // 0.0.0.0
constexpr uint32_t kLan = 0xC0A80105;       // 192.168.1.5
constexpr uint32_t kOtherLoopback = 0x7F000002;
constexpr uint16_t kPort = 8137;
constexpr uint32_t kSelf = 4242;
constexpr uint32_t kOther = 5150;

// Listeners that a Windows machine always has, with their owners named.
const ListenerRow kSystemRpc{kAny, 135, 1012};
const ListenerRow kSystemSmb{kAny, 445, 4};

const char* nameOf(ListenerOwner o) {
  switch (o) {
    case ListenerOwner::ours:
      return "ours";
    case ListenerOwner::foreign:
      return "foreign";
    case ListenerOwner::unknown:
      return "unknown";
  }
  return "?";
}

TEST(ListenerOwner, DecidesFromTheRowsOfThePort) {
  struct Case {
    const char* name;
    std::vector<ListenerRow> rows;
    ListenerOwner owner;
    uint32_t otherPid;
  } cases[] = {
      {"ours on 127.0.0.1",
       {kSystemRpc, {kLoopback, kPort, kSelf}, kSystemSmb},
       ListenerOwner::ours,
       0},
      {"ours on 0.0.0.0", {kSystemRpc, {kAny, kPort, kSelf}}, ListenerOwner::ours, 0},
      {"ours on both", {{kAny, kPort, kSelf}, {kLoopback, kPort, kSelf}}, ListenerOwner::ours, 0},
      {"another process on 127.0.0.1",
       {kSystemRpc, {kLoopback, kPort, kOther}, kSystemSmb},
       ListenerOwner::foreign,
       kOther},
      {"another process on 0.0.0.0",
       {kSystemRpc, {kAny, kPort, kOther}},
       ListenerOwner::foreign,
       kOther},
      {"ours on 127.0.0.1, another on 0.0.0.0",
       {{kLoopback, kPort, kSelf}, {kAny, kPort, kOther}},
       ListenerOwner::foreign,
       kOther},
      {"another on 127.0.0.1 after ours on 0.0.0.0",
       {{kAny, kPort, kSelf}, kSystemSmb, {kLoopback, kPort, kOther}},
       ListenerOwner::foreign,
       kOther},
      {"the port's row without an owner while others have one",
       {kSystemRpc, {kLoopback, kPort, 0}},
       ListenerOwner::foreign,
       0},
      {"only other ports, ours among them",
       {kSystemRpc, {kLoopback, kPort + 1, kSelf}, {kLoopback, kPort - 1, kOther}},
       ListenerOwner::foreign,
       0},
      {"the port on other addresses only",
       {kSystemRpc, {kLan, kPort, kSelf}, {kOtherLoopback, kPort, kSelf}},
       ListenerOwner::foreign,
       0},
      {"other addresses of the port do not count",
       {{kLan, kPort, kOther}, {kLoopback, kPort, kSelf}, {kOtherLoopback, kPort, kOther}},
       ListenerOwner::ours,
       0},
      // Wine names process 0 for every row: nothing can be told.
      {"no owners named, the port listed",
       {{kAny, 135, 0}, {kLoopback, kPort, 0}, {kAny, 445, 0}},
       ListenerOwner::unknown,
       0},
      {"no owners named, the port not listed",
       {{kAny, 135, 0}, {kLoopback, kPort + 1, 0}},
       ListenerOwner::unknown,
       0},
      {"empty table", {}, ListenerOwner::unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerCheck got = listenerOwner(c.rows, kPort, kSelf);
    EXPECT_STREQ(nameOf(got.owner), nameOf(c.owner));
    EXPECT_EQ(got.otherPid, c.otherPid);
  }
}

}  // namespace
}  // namespace processevent
