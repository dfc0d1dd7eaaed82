#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cards {

// Suits never order hands; they are only compared for equality.
enum class CardSuit : int32_t {
  Hearts = 0,
  Diamonds = 1,
  Clubs = 2,
  Spades = 3,
};

// The member name ("Hearts"); empty for a value that is no member.
std::string_view CardSuitName(CardSuit suit);
std::optional<CardSuit> ParseCardSuit(std::string_view name, bool ignoreCase = false);

}  // namespace cards
