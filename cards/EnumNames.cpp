/*
 * Turns the card enumerations into text and back, with one table per enumeration serving both
 * directions so the spellings cannot drift apart. Suits and hand ranks are found by searching for
 * the value, while card ranks index their table directly, which makes its order matter. A value
 * outside a table gives an empty name, and an unknown name gives no value.
 */
#include "cards/EnumNames.h"

#include "cards/CardRank.h"
#include "cards/CardSuit.h"
#include "cards/HandRank.h"

namespace cards {

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

namespace {

// Keep Zero first and Two to Ace in rising order without gaps, because CardRankName computes
// positions in this table.
constexpr EnumName<CardRank> kRanks[] = {
    {CardRank::Zero, "Zero"},   {CardRank::Two, "Two"},     {CardRank::Three, "Three"},
    {CardRank::Four, "Four"},   {CardRank::Five, "Five"},   {CardRank::Six, "Six"},
    {CardRank::Seven, "Seven"}, {CardRank::Eight, "Eight"}, {CardRank::Nine, "Nine"},
    {CardRank::Ten, "Ten"},     {CardRank::Jack, "Jack"},   {CardRank::Queen, "Queen"},
    {CardRank::King, "King"},   {CardRank::Ace, "Ace"},
};

constexpr EnumName<CardSuit> kSuits[] = {
    {CardSuit::Hearts, "Hearts"},
    {CardSuit::Diamonds, "Diamonds"},
    {CardSuit::Clubs, "Clubs"},
    {CardSuit::Spades, "Spades"},
};

constexpr EnumName<HandRank> kHandRanks[] = {
    {HandRank::HighCard, "HighCard"},
    {HandRank::Pair, "Pair"},
    {HandRank::Color, "Color"},
    {HandRank::Sequence, "Sequence"},
    {HandRank::PureSequence, "PureSequence"},
    {HandRank::Trail, "Trail"},
    {HandRank::SpecialCombination, "SpecialCombination"},
};

}  // namespace

std::string_view CardRankName(CardRank rank) {
  // Direct index: the record is written for every hand evaluated, so this stays a table read.
  const auto v = static_cast<int32_t>(rank);
  if (v == 0)
    return kRanks[0].name;
  // No rank has the value 1, so each sits one place below its value: King is 13 and is read from
  // kRanks[12].
  if (v >= 2 && v <= 14)
    return kRanks[v - 1].name;
  return {};
}
std::optional<CardRank> ParseCardRank(std::string_view name, bool ignoreCase) {
  return ParseName(kRanks, name, ignoreCase);
}

std::string_view CardSuitName(CardSuit suit) {
  return NameOf(kSuits, suit);
}
std::optional<CardSuit> ParseCardSuit(std::string_view name, bool ignoreCase) {
  return ParseName(kSuits, name, ignoreCase);
}

std::string_view HandRankName(HandRank rank) {
  return NameOf(kHandRanks, rank);
}
std::optional<HandRank> ParseHandRank(std::string_view name, bool ignoreCase) {
  return ParseName(kHandRanks, name, ignoreCase);
}

}  // namespace cards
