#pragma once

#include <cstdint>
#include <string>

#include "cards/CardRank.h"
#include "cards/GameState.h"
#include "cards/HandRank.h"
#include "cards/HandValue.h"

namespace cards {

// The parsed rank record of one seat.
struct PlayerData {
  std::string playerName;  // the seat id as decimal text
  std::string playerID;    // the seat id as decimal text
  int32_t netViewID = 0;   // the seat id
  HandRank rank = HandRank::HighCard;
  CardRank valueIntial = CardRank::Zero;
  CardRank valueKicker = CardRank::Zero;
  CardRank valueFlop = CardRank::Zero;
  GameState lastState = GameState::NoState;

  HandValue Value() const { return {rank, valueIntial, valueKicker, valueFlop}; }
  bool operator==(const PlayerData&) const = default;
};

}  // namespace cards
