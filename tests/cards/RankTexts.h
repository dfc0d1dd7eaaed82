#pragma once

#include <string>

namespace cards {

// Rank records as devices send them, for the tests that store and pass them on.
inline const std::string kKingPair = "Rank: Pair, Top: King, Kicker: King, Flop: Five";
inline const std::string kTrail = "Rank: Trail, Top: Ace, Kicker: Ace, Flop: Ace";

}  // namespace cards
