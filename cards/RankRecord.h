#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/CardRank.h"
#include "cards/HandRank.h"

namespace cards {

// Text helpers for reading rank records ("Rank: Pair, Top: King, Kicker: King, Flop: Five").
// Reading is lenient on purpose: every piece falls back on its own, so a damaged record still
// gives an entry for its seat.
class RankRecord {
 public:
  // Pieces between every occurrence of `delimiter`, empty pieces kept ("a,,b" -> a, "", b).
  static std::vector<std::string> SplitString(std::string_view input, std::string_view delimiter);
  // The value that follows `key` + ": ", up to the next ':' or the end, trimmed; "Default" when
  // the key is missing or the value is blank.
  static std::string ExtractValueFromFormattedString(std::string_view input, std::string_view key);
  // The hand type of a "Rank" piece: "Rank: " removed, trimmed, "Pairs" read as "Pair", spaces
  // removed, member name in any letter case; nullopt when nothing matches.
  static std::optional<HandRank> ParseRankPiece(std::string_view piece);
  // A value text as a rank member name in any letter case.
  static std::optional<CardRank> ParseValue(std::string_view text);

  static std::string Trim(std::string_view text);
  static std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
  static std::string Join(const std::vector<std::string>& pieces, std::string_view separator);

  static constexpr std::string_view kDefault = "Default";
};

}  // namespace cards
