#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cards/HandValue.h"

namespace cards {

// The operators' short hand notation: three cards such as "KH KD 5S", each a rank (2-9, T, J, Q,
// K, A) followed by a suit (H, D, C, S), separated by white space. Letters may be lower case.
class HandText {
 public:
  // The three cards, or nullopt with the reason in `error`. A card given twice is refused: a
  // real pack holds each card once.
  static std::optional<std::array<CardFace, 3>> Parse(std::string_view text, std::string& error);
  static std::optional<CardFace> ParseCard(std::string_view token);
};

}  // namespace cards
