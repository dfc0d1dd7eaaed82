#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"

namespace lobby {

// Something at the table that a player's own leave waits for before it takes the device out of
// the room: a pot that is this player's and has not been paid yet. The table installs one; the
// leave asks it and gives up waiting after kMaxWaitSeconds, so a leave is never held for good.
class LeaveHold : public platform::Component {
 public:
  static inline const platform::DeviceStatic<LeaveHold> current;  // latest wins
  static constexpr double kMaxWaitSeconds = 5.0;

  virtual bool HoldsLeave() const = 0;

  // Whether the device's table has something the leave should wait for now.
  static bool Holds(platform::Device& device) {
    const LeaveHold* hold = current.Get(device);
    return hold && hold->HoldsLeave();
  }
};

}  // namespace lobby
