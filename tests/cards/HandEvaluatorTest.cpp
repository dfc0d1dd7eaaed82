#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

std::string Record(const std::string& text) {
  return HandEvaluator::FormatRankRecord(Eval(text));
}

TEST(HandEvaluatorTest, WorkedExamplesGiveTheirRecords) {
  struct Case {
    const char* hand;
    const char* record;
  };
  const Case cases[] = {
      {"KH KD 5S", "Rank: Pair, Top: King, Kicker: King, Flop: Five"},
      {"5S KH 5D", "Rank: Pair, Top: King, Kicker: Five, Flop: Five"},
      {"7H 7D 7C", "Rank: Trail, Top: Seven, Kicker: Seven, Flop: Seven"},
      {"AH 2D 3C", "Rank: Sequence, Top: Ace, Kicker: Three, Flop: Two"},
      {"KS AS QS", "Rank: PureSequence, Top: Ace, Kicker: King, Flop: Queen"},
      {"JC 2C 7C", "Rank: Color, Top: Jack, Kicker: Seven, Flop: Two"},
      {"JC 2D 7C", "Rank: HighCard, Top: Jack, Kicker: Seven, Flop: Two"},
      {"9D 3D 6D", "Rank: SpecialCombination, Top: Nine, Kicker: Six, Flop: Three"},
      {"KH AD 2C", "Rank: HighCard, Top: Ace, Kicker: King, Flop: Two"},
      // Edges of the sequence test: the ace is low only in A-2-3, and K-A-2 does not wrap.
      {"AH 2H 3H", "Rank: PureSequence, Top: Ace, Kicker: Three, Flop: Two"},
      {"KH AH 2H", "Rank: Color, Top: Ace, Kicker: King, Flop: Two"},
      {"3C 6H 9S", "Rank: SpecialCombination, Top: Nine, Kicker: Six, Flop: Three"},
      {"4H 5D 6C", "Rank: Sequence, Top: Six, Kicker: Five, Flop: Four"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Record(c.hand), c.record) << c.hand;
}

TEST(HandEvaluatorTest, ComparisonFollowsTheOrderingRules) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      // Special combination beats everything, including trails and the best pure sequence.
      {"3H 6H 9H", "7H 7D 7C", 1},
      {"3H 6H 9H", "AS KS QS", 1},
      {"AH AD AC", "3C 6D 9S", -1},
      // Pairs: the pair's rank first, then the odd card.
      {"KH KD 5S", "KC KS 7D", -1},
      {"5H 5D KS", "5C 5S QD", 1},
      {"5H 5D 4S", "5C 5S 3D", 1},
      {"6H 6D 2S", "5C 5S AD", 1},
      // Sequences order by their middle card: A-2-3 sits between 2-3-4 and 3-4-5.
      {"AH 2D 3C", "2H 3D 4C", 1},
      {"AH 2D 3C", "3H 4D 5C", -1},
      {"AH KD QC", "KH QD JC", 1},
      {"AH KH QH", "KS QS JS", 1},
      // High cards and colours: top, then kicker, then flop.
      {"AH 4D 2C", "KH QD 9C", 1},
      {"AH 5D 2C", "AC 4S 3D", 1},
      {"AH 5H 3H", "AC 5C 2C", 1},
      // Type beats values.
      {"2H 3H 5H", "AH KD JC", 1},
      {"2H 2D 3C", "AH KH JH", -1},
      // Ties go to the second hand; suits never break them.
      {"KH KD 5S", "KC KS 5D", -1},
      {"KC KS 5D", "KH KD 5S", -1},
      {"3H 6H 9H", "3C 6D 9S", -1},
      {"3C 6D 9S", "3H 6H 9H", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HandEvaluator::CompareHands(Eval(c.a), Eval(c.b)), c.expected)
        << c.a << " vs " << c.b;
}

TEST(HandEvaluatorTest, SequencesRankFromAceKingQueenDownToTwoThreeFour) {
  const char* order[] = {"QH KD AC", "JH QD KC", "TH JD QC", "9H TD JC", "8H 9D TC", "7H 8D 9C",
                         "6H 7D 8C", "5H 6D 7C", "4H 5D 6C", "3H 4D 5C", "AH 2D 3C", "2H 3D 4C"};
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    for (size_t j = i + 1; j < std::size(order); ++j) {
      EXPECT_EQ(HandEvaluator::CompareHands(Eval(order[i]), Eval(order[j])), 1) << order[i];
      EXPECT_EQ(HandEvaluator::CompareHands(Eval(order[j]), Eval(order[i])), -1) << order[j];
    }
}

// Every three-card hand of the pack, C(52, 3) = 22,100 hands. Expected counts, worked out by hand:
//   SpecialCombination  3-6-9 in any suits: 4^3                                     =     64
//   Trail               13 ranks x C(4,3)                                           =     52
//   PureSequence        12 rank runs (A-2-3 .. Q-K-A) x 4 suits                     =     48
//   Sequence            12 runs x (4^3 - 4 single-suit)                             =    720
//   Color               4 x C(13,3) - 48 pure sequences - 4 single-suit 3-6-9       =  1,092
//   Pair                13 ranks x C(4,2) x 48 odd cards                            =  3,744
//   HighCard            (C(13,3) - 12 runs - 3-6-9) rank sets x (4^3 - 4)           = 16,380
TEST(HandEvaluatorTest, CountsOverEveryHandOfThePack) {
  std::vector<CardFace> pack;
  for (int s = 0; s < 4; ++s)
    for (int r = 2; r <= 14; ++r)
      pack.push_back({static_cast<CardRank>(r), static_cast<CardSuit>(s)});
  std::map<HandRank, int> counts;
  int total = 0;
  for (size_t i = 0; i < pack.size(); ++i)
    for (size_t j = i + 1; j < pack.size(); ++j)
      for (size_t k = j + 1; k < pack.size(); ++k) {
        const HandValue v = HandEvaluator::Evaluate({pack[i], pack[j], pack[k]});
        ++counts[v.rank];
        ++total;
        // Order of the cards never matters.
        EXPECT_EQ(v, HandEvaluator::Evaluate({pack[k], pack[i], pack[j]}));
      }
  EXPECT_EQ(total, 22100);
  EXPECT_EQ(counts[HandRank::SpecialCombination], 64);
  EXPECT_EQ(counts[HandRank::Trail], 52);
  EXPECT_EQ(counts[HandRank::PureSequence], 48);
  EXPECT_EQ(counts[HandRank::Sequence], 720);
  EXPECT_EQ(counts[HandRank::Color], 1092);
  EXPECT_EQ(counts[HandRank::Pair], 3744);
  EXPECT_EQ(counts[HandRank::HighCard], 16380);
}

TEST(HandTextTest, ReadsCardsAndRefusesMalformedHands) {
  std::string error;
  auto hand = HandText::Parse("  th\tJd  2c ", error);
  ASSERT_TRUE(hand) << error;
  EXPECT_EQ((*hand)[0], (CardFace{CardRank::Ten, CardSuit::Hearts}));
  EXPECT_EQ((*hand)[1], (CardFace{CardRank::Jack, CardSuit::Diamonds}));
  EXPECT_EQ((*hand)[2], (CardFace{CardRank::Two, CardSuit::Clubs}));

  struct Bad {
    const char* text;
    const char* reason;
  };
  const Bad bad[] = {
      {"", "expected 3 cards, got 0"},
      {"KH KD", "expected 3 cards, got 2"},
      {"KH KD 5S 6S", "expected 3 cards, got 4"},
      {"KH KD 1S", "bad card '1S'"},
      {"KH KD 10S", "bad card '10S'"},
      {"KH KD 5X", "bad card '5X'"},
      {"KH KD KH", "card KH appears twice"},
      {"kh KD KH", "card KH appears twice"},
  };
  for (const auto& b : bad) {
    error.clear();
    EXPECT_FALSE(HandText::Parse(b.text, error)) << b.text;
    EXPECT_NE(error.find(b.reason), std::string::npos) << b.text << " -> " << error;
  }
}

}  // namespace
}  // namespace cards
