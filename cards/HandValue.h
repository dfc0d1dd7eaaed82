#pragma once

#include "cards/CardRank.h"
#include "cards/CardSuit.h"
#include "cards/HandRank.h"

namespace cards {

// Rank and suit of one card, enough to evaluate a hand without the card objects.
struct CardFace {
  CardRank rank = CardRank::Zero;
  CardSuit suit = CardSuit::Hearts;
  bool operator==(const CardFace&) const = default;
};

// The result of evaluating a hand: its type and the ranks of its highest (top), middle (kicker)
// and lowest (flop) cards.
struct HandValue {
  HandRank rank = HandRank::HighCard;
  CardRank top = CardRank::Zero;
  CardRank kicker = CardRank::Zero;
  CardRank flop = CardRank::Zero;
  bool operator==(const HandValue&) const = default;
};

}  // namespace cards
