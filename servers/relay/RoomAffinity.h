#pragma once

#include <vector>

namespace servers::relay {

class NetworkLoop;

// Which network loop a device that has just entered a room should be handled on. A call to the
// room is then queued for its receivers by the thread that read it, without a lock another
// thread holds or a wake of another loop; a room whose devices are spread over loops still
// works, only at more cost.
class RoomAffinity {
 public:
  // `others`: the loops of the room's other devices, in the room's order (null for a device on
  // no loop of the relay's own). The loop most of them are on, unless the device's own loop
  // `mine` has as many; null when the device stays where it is.
  static NetworkLoop* Target(NetworkLoop* mine, const std::vector<NetworkLoop*>& others);
};

}  // namespace servers::relay
