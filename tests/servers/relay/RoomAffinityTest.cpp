/*
 * Checks the choice of a network loop for a joining device: from its own loop and those of the
 * others, in room order, comes the loop to move to, or null to stay.
 */
#include "servers/relay/RoomAffinity.h"

#include <gtest/gtest.h>

#include <chrono>

#include "servers/relay/NetworkLoop.h"

namespace servers::relay {
namespace {

TEST(RoomAffinityTest, AJoinerGoesWhereMostOfTheRoomIsAndStaysOnATie) {
  NetworkLoop a{std::chrono::microseconds(0)}, b{std::chrono::microseconds(0)},
      c{std::chrono::microseconds(0)};
  struct Case {
    const char* name;
    NetworkLoop* mine;
    std::vector<NetworkLoop*> others;
    NetworkLoop* want;
  };
  const std::vector<Case> cases = {
      {"alone in the room", &a, {}, nullptr},
      {"everyone already here", &a, {&a, &a}, nullptr},
      {"the room is elsewhere", &a, {&b, &b, &b}, &b},
      {"the larger part wins", &a, {&c, &b, &b}, &b},
      {"equals: the first in the room's order", &a, {&c, &b}, &c},
      {"as many here as there: stays", &a, {&b, &a}, nullptr},
      {"devices on no loop of the relay's count for none", &a, {nullptr, nullptr, &b}, &b},
      {"a device on no loop stays there", nullptr, {&b}, nullptr},
  };
  // Inside this loop `c` is the case, hiding the network loop `c`. With others {c, b, b} and a
  // joiner on a, b wins by two to one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoomAffinity::Target(c.mine, c.others), c.want);
  }
}

}  // namespace
}  // namespace servers::relay
