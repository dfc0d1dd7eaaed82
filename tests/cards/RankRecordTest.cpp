/*
 * Pins down how a comma-separated rank record is read: it is split into pieces, then a piece
 * yields its value or its hand type, and unusable text gives "Default" or an empty optional.
 */
#include <gtest/gtest.h>

#include "cards/RankRecord.h"

namespace cards {
namespace {

TEST(RankRecordTest, SplitKeepsEveryPieceUnchanged) {
  using V = std::vector<std::string>;
  // The space after a comma stays at the head of the next piece, so the extraction cases below
  // start with one.
  EXPECT_EQ(RankRecord::SplitString("Rank: Pair, Top: King, Kicker: King, Flop: Five", ","),
            (V{"Rank: Pair", " Top: King", " Kicker: King", " Flop: Five"}));
  // Empty pieces count: three commas give four pieces, the last one empty.
  EXPECT_EQ(RankRecord::SplitString("a,,b,", ","), (V{"a", "", "b", ""}));
  EXPECT_EQ(RankRecord::SplitString("", ","), (V{""}));
}

TEST(RankRecordTest, ExtractsTheValueAfterItsKey) {
  struct Case {
    const char* piece;
    const char* key;
    const char* value;
  };
  // A missing key and a blank value both give "Default", so callers cannot tell them apart.
  const Case cases[] = {
      {" Top: King", "Top", "King"},
      {" Top: King", "Flop", "Default"},
      {" Top:    ", "Top", "Default"},
      {" Top: ", "Top", "Default"},
      {" Top:King", "Top", "Default"},  // the key must be followed by ": "
      {" Kicker: Five: extra", "Kicker", "Five"},
      {" Flop:  Two  ", "Flop", "Two"},
      {"", "Top", "Default"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RankRecord::ExtractValueFromFormattedString(c.piece, c.key), c.value)
        << "'" << c.piece << "' key " << c.key;
}

TEST(RankRecordTest, ReadsTheHandTypeLeniently) {
  struct Case {
    const char* piece;
    std::optional<HandRank> rank;
  };
  const Case cases[] = {
      {"Rank: Pair", HandRank::Pair},
      {"Rank: Pairs", HandRank::Pair},
      {"Rank: PURESEQUENCE", HandRank::PureSequence},
      {"Rank: Pure Sequence", HandRank::PureSequence},
      {"  Rank: SpecialCombination  ", HandRank::SpecialCombination},
      {"rank: pair", std::nullopt},  // without the exact prefix the text is no member name
      {"Rank: ", std::nullopt},
      {"Rank: Flush", std::nullopt},
      {"Default", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RankRecord::ParseRankPiece(c.piece), c.rank) << c.piece;
  EXPECT_EQ(RankRecord::ParseValue("king"), CardRank::King);
  // The extraction fallback must not parse as a card, so a missing piece stays missing.
  EXPECT_EQ(RankRecord::ParseValue("Default"), std::nullopt);
  EXPECT_EQ(RankRecord::ParseValue("13"), std::nullopt);
}

}  // namespace
}  // namespace cards
