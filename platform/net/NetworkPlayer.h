#pragma once

#include <string>

#include "platform/net/RoomMessages.h"

namespace platform::net {

// A player of the current room as this device knows it.
struct NetworkPlayer {
  ActorNumber actorNumber = 0;
  std::string nickName;
  bool isLocal = false;
  bool operator==(const NetworkPlayer&) const = default;
};

}  // namespace platform::net
