/*
 * Cuts a rank record into pieces and reads enum members out of them. SplitString gives the raw
 * pieces, ExtractValueFromFormattedString isolates one value as text, and the two Parse functions
 * turn text into a member. Unreadable text comes back as "Default" or nullopt, which leaves the
 * fallback to the caller. No state is kept between calls.
 */
#include "cards/RankRecord.h"

namespace cards {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::vector<std::string> RankRecord::SplitString(std::string_view input,
                                                 std::string_view delimiter) {
  std::vector<std::string> pieces;
  // An empty delimiter matches at start without moving it on, so the loop below would never end.
  if (delimiter.empty()) {
    pieces.emplace_back(input);
    return pieces;
  }
  size_t start = 0;
  while (true) {
    const size_t at = input.find(delimiter, start);
    if (at == std::string_view::npos)
      break;
    pieces.emplace_back(input.substr(start, at - start));
    start = at + delimiter.size();
  }
  // The remainder is added even when empty, so n delimiters give n + 1 pieces and empty input
  // gives one empty piece.
  pieces.emplace_back(input.substr(start));
  return pieces;
}

std::string RankRecord::Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b]))
    ++b;
  while (e > b && IsSpace(text[e - 1]))
    --e;
  return std::string(text.substr(b, e - b));
}

std::string RankRecord::ReplaceAll(std::string_view text, std::string_view from,
                                   std::string_view to) {
  if (from.empty())
    return std::string(text);
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(from, start);
    if (at == std::string_view::npos)
      break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // The search resumes behind the match in the source text, so a replacement that contains
    // `from` is not replaced again.
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string RankRecord::Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i)
      out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

std::string RankRecord::ExtractValueFromFormattedString(std::string_view input,
                                                        std::string_view key) {
  std::string marker(key);
  marker += ": ";
  const size_t at = input.find(marker);
  if (at == std::string_view::npos)
    return std::string(kDefault);
  const size_t start = at + marker.size();
  // The value ends at a colon, not a comma: "Rank" read from "Rank: Pair, Top: King" gives "Pair,
  // Top". Records are therefore split at commas first.
  const size_t end = input.find(':', start);
  std::string value = Trim(
      input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  if (value.empty())
    return std::string(kDefault);
  return value;
}

std::optional<HandRank> RankRecord::ParseRankPiece(std::string_view piece) {
  // This must precede the removal of spaces, because the label it looks for contains one. "Rank:
  // Pure Sequence" becomes "Pure Sequence", then "PureSequence".
  std::string text = ReplaceAll(piece, "Rank: ", "");
  text = Trim(text);
  text = ReplaceAll(text, "Pairs", "Pair");
  text = ReplaceAll(text, " ", "");
  return ParseHandRank(text, /*ignoreCase=*/true);
}

std::optional<CardRank> RankRecord::ParseValue(std::string_view text) {
  return ParseCardRank(text, /*ignoreCase=*/true);
}

}  // namespace cards
