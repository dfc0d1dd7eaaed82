#pragma once

#include <cstdint>

namespace cards {

// State of a deal as the round controller sees it; rank entries carry it but never set it.
enum class GameState : int32_t {
  NoState = 0,
  IsGameStarted = 1,
  IsGameEnded = 2,
};

}  // namespace cards
