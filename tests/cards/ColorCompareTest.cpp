#include <gtest/gtest.h>

#include <string>

#include "cards/HandEvaluator.h"
#include "cards/HandText.h"

namespace cards {
namespace {

HandValue Eval(const std::string& text) {
  std::string error;
  auto hand = HandText::Parse(text, error);
  EXPECT_TRUE(hand) << text << ": " << error;
  return hand ? HandEvaluator::Evaluate(*hand) : HandValue{};
}

// Two colours are compared from the top card down: K-9-2 beats Q-J-3 on the king, although
// its middle card (9) is lower than the other's (J), which is what a pair or sequence would
// compare first. A high card compares the same way.
TEST(ColorCompareTest, ColoursCompareFromTheTopCardDown) {
  struct Case {
    const char* winner;
    const char* loser;
  };
  const Case cases[] = {
      {"KH 9H 2H", "QS JS 3S"},  // colour: top decides against a higher middle card
      {"AD 4D 2D", "KC QC 9C"},  // colour: the ace over a king-queen-nine
      {"KH 9D 2C", "QS JH 3D"},  // high card: the same order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandEvaluator::CompareHands(Eval(c.winner), Eval(c.loser)), 1)
        << c.winner << " vs " << c.loser;
    EXPECT_EQ(HandEvaluator::CompareHands(Eval(c.loser), Eval(c.winner)), -1)
        << c.loser << " vs " << c.winner;
  }
}

}  // namespace
}  // namespace cards
