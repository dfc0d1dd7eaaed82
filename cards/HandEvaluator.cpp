#include "cards/HandEvaluator.h"

#include <utility>

namespace cards {
namespace {

constexpr int V(CardRank r) {
  return static_cast<int>(r);
}

}  // namespace

bool HandEvaluator::IsSpecialCombination(CardRank r0, CardRank r1, CardRank r2) {
  return r0 == CardRank::Three && r1 == CardRank::Six && r2 == CardRank::Nine;
}

bool HandEvaluator::IsTrail(CardRank r0, CardRank r1, CardRank r2) {
  return r0 == r1 && r1 == r2;
}

bool HandEvaluator::IsSequence(CardRank r0, CardRank r1, CardRank r2) {
  // The ace also plays low, in A-2-3 only; K-A-2 does not wrap.
  return (V(r2) == V(r1) + 1 && V(r1) == V(r0) + 1) ||
         (r0 == CardRank::Two && r1 == CardRank::Three && r2 == CardRank::Ace);
}

bool HandEvaluator::IsColor(CardSuit s0, CardSuit s1, CardSuit s2) {
  return s0 == s1 && s1 == s2;
}

bool HandEvaluator::IsPair(CardRank r0, CardRank r1, CardRank r2) {
  return r0 == r1 || r1 == r2;
}

HandRank HandEvaluator::Classify(const CardFace& low, const CardFace& mid, const CardFace& high) {
  const CardRank r0 = low.rank, r1 = mid.rank, r2 = high.rank;
  if (IsSpecialCombination(r0, r1, r2))
    return HandRank::SpecialCombination;
  if (IsTrail(r0, r1, r2))
    return HandRank::Trail;
  const bool color = IsColor(low.suit, mid.suit, high.suit);
  if (IsSequence(r0, r1, r2))
    return color ? HandRank::PureSequence : HandRank::Sequence;
  if (color)
    return HandRank::Color;
  if (IsPair(r0, r1, r2))
    return HandRank::Pair;
  return HandRank::HighCard;
}

HandValue HandEvaluator::Evaluate(std::array<CardFace, 3> hand) {
  // Three compare-and-swaps sort the hand; cards of equal rank may end in either order.
  if (V(hand[1].rank) < V(hand[0].rank))
    std::swap(hand[0], hand[1]);
  if (V(hand[2].rank) < V(hand[1].rank))
    std::swap(hand[1], hand[2]);
  if (V(hand[1].rank) < V(hand[0].rank))
    std::swap(hand[0], hand[1]);
  return {Classify(hand[0], hand[1], hand[2]), hand[2].rank, hand[1].rank, hand[0].rank};
}

std::string HandEvaluator::FormatRankRecord(const HandValue& value) {
  std::string out;
  out.reserve(64);
  out += "Rank: ";
  out += HandRankName(value.rank);
  out += ", Top: ";
  out += CardRankName(value.top);
  out += ", Kicker: ";
  out += CardRankName(value.kicker);
  out += ", Flop: ";
  out += CardRankName(value.flop);
  return out;
}

int HandEvaluator::CompareHands(const HandValue& player1, const HandValue& player2) {
  if (player1.rank != player2.rank)
    return static_cast<int>(player1.rank) > static_cast<int>(player2.rank) ? 1 : -1;
  // High cards and colours order by their highest card first; every other type by its middle
  // card, which is the pair's rank for a pair and the deciding card of a sequence (A-2-3 sits
  // between 2-3-4 and 3-4-5).
  const bool topFirst = player1.rank == HandRank::HighCard || player1.rank == HandRank::Color;
  const CardRank a[3] = {topFirst ? player1.top : player1.kicker,
                         topFirst ? player1.kicker : player1.top, player1.flop};
  const CardRank b[3] = {topFirst ? player2.top : player2.kicker,
                         topFirst ? player2.kicker : player2.top, player2.flop};
  for (int i = 0; i < 3; ++i)
    if (a[i] != b[i])
      return V(a[i]) > V(b[i]) ? 1 : -1;
  return -1;
}

}  // namespace cards
