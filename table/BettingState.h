#pragma once

#include <cstdint>

namespace table {

// A seat's state in the current deal. UnSeen is part of the set but never set.
enum class BettingState : int32_t {
  None = 0,
  inGame = 1,
  Fold = 2,
  UnSeen = 3,
  Seen = 4,
  Show = 5,
  SideShow = 6,
};

}  // namespace table
