#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cards {

// Hand type; a higher value beats a lower one. 0 is what a seat holds before its first
// evaluation and is no member.
enum class HandRank : int32_t {
  HighCard = 1,
  Pair = 2,
  Color = 3,
  Sequence = 4,
  PureSequence = 5,
  Trail = 6,
  SpecialCombination = 7,
};

// The member name ("PureSequence"); empty for a value that is no member.
std::string_view HandRankName(HandRank rank);
std::optional<HandRank> ParseHandRank(std::string_view name, bool ignoreCase = false);

}  // namespace cards
