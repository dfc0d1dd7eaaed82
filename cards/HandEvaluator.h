#pragma once

#include <array>
#include <string>

#include "cards/HandValue.h"

namespace cards {

// Classification of three-card hands, free of any device so tools and benchmarks can use it.
class HandEvaluator {
 public:
  // Type of a hand whose cards are sorted by ascending rank.
  static HandRank Classify(const CardFace& low, const CardFace& mid, const CardFace& high);
  // Sorts a copy of the hand and evaluates it.
  static HandValue Evaluate(std::array<CardFace, 3> hand);
  // "Rank: Pair, Top: King, Kicker: King, Flop: Five"
  static std::string FormatRankRecord(const HandValue& value);
  // 1 when the first hand wins, -1 when the second one does; never 0: a full tie goes to the
  // second hand.
  static int CompareHands(const HandValue& player1, const HandValue& player2);

  static bool IsSpecialCombination(CardRank r0, CardRank r1, CardRank r2);
  static bool IsTrail(CardRank r0, CardRank r1, CardRank r2);
  static bool IsSequence(CardRank r0, CardRank r1, CardRank r2);
  static bool IsColor(CardSuit s0, CardSuit s1, CardSuit s2);
  static bool IsPair(CardRank r0, CardRank r1, CardRank r2);
};

}  // namespace cards
