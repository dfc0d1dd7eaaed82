#pragma once

#include <cstdint>

namespace platform {
class Device;
}

namespace backend {

// Whether the device is telling the backend a new balance. A balance read from the backend
// (the poll, the profile) that was asked for before the device's latest balance write, or
// while one is still waiting or in flight, describes the account as it was: written into the
// Session it would show, and seat the player with, chips the account no longer has.
class BalanceWrites {
 public:
  // A reader's note, taken when it sends its request.
  struct Mark {
    uint64_t version = 0;
  };

  static Mark Take(platform::Device& device);
  // True when no balance write began since `mark` and none is outstanding now.
  static bool StillCurrent(platform::Device& device, Mark mark);

  // Called by the balance writer: a new value is queued, and the queue is empty again.
  static void Began(platform::Device& device);
  static void Settled(platform::Device& device);

 private:
  uint64_t version_ = 0;
  bool busy_ = false;
  static BalanceWrites& Of(platform::Device& device);
};

}  // namespace backend
