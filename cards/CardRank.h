#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cards {

// Rank of a card. The ace is always 14; only the sequence test treats it as low. Zero stands for
// "no card", which is also what a rank that fails to parse becomes.
enum class CardRank : int32_t {
  Zero = 0,
  Two = 2,
  Three = 3,
  Four = 4,
  Five = 5,
  Six = 6,
  Seven = 7,
  Eight = 8,
  Nine = 9,
  Ten = 10,
  Jack = 11,
  Queen = 12,
  King = 13,
  Ace = 14,
};

// The member name ("Ace"); empty for a value that is no member.
std::string_view CardRankName(CardRank rank);
// Reads a member name; with ignoreCase, "king" and "KING" read as King too.
std::optional<CardRank> ParseCardRank(std::string_view name, bool ignoreCase = false);
// True for Two..Ace, the ranks a real card can have.
constexpr bool IsPlayingRank(CardRank rank) {
  return static_cast<int32_t>(rank) >= 2 && static_cast<int32_t>(rank) <= 14;
}

}  // namespace cards
