#include "servers/relay/RoomAffinity.h"

#include <algorithm>
#include <utility>

namespace servers::relay {

NetworkLoop* RoomAffinity::Target(NetworkLoop* mine, const std::vector<NetworkLoop*>& others) {
  if (!mine)
    return nullptr;
  // A room has a few devices: counting over the list beats a map.
  auto count = [&](NetworkLoop* loop) {
    return static_cast<size_t>(std::count(others.begin(), others.end(), loop));
  };
  NetworkLoop* best = nullptr;
  size_t bestCount = 0;
  // The first of equals in the room's order wins, so devices joining at once agree.
  for (NetworkLoop* loop : others) {
    if (!loop || loop == best)
      continue;
    if (const size_t n = count(loop); n > bestCount) {
      best = loop;
      bestCount = n;
    }
  }
  if (!best || best == mine || count(mine) >= bestCount)
    return nullptr;
  return best;
}

}  // namespace servers::relay
