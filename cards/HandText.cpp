/*
 * Turns typed card notation into three distinct cards. Parse cuts the text at white space, insists
 * on exactly three tokens, hands them to ParseCard in turn and compares each result with the cards
 * already accepted. The first problem ends the parse with nullopt and a message; on success
 * `error` is left untouched, so the returned optional is what tells the outcome.
 */
#include "cards/HandText.h"

#include <vector>

namespace cards {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::optional<CardFace> HandText::ParseCard(std::string_view token) {
  // Ten has to be written T: "10H" is three characters long and is refused here.
  if (token.size() != 2)
    return std::nullopt;
  CardFace face;
  const char r = Upper(token[0]);
  if (r >= '2' && r <= '9') {
    // The digit itself becomes the enumerator's value ('7' - '0' gives 7), so this relies on
    // CardRank numbering these ranks by face value.
    face.rank = static_cast<CardRank>(r - '0');
  } else {
    switch (r) {
      case 'T':
        face.rank = CardRank::Ten;
        break;
      case 'J':
        face.rank = CardRank::Jack;
        break;
      case 'Q':
        face.rank = CardRank::Queen;
        break;
      case 'K':
        face.rank = CardRank::King;
        break;
      case 'A':
        face.rank = CardRank::Ace;
        break;
      default:
        return std::nullopt;
    }
  }
  switch (Upper(token[1])) {
    case 'H':
      face.suit = CardSuit::Hearts;
      break;
    case 'D':
      face.suit = CardSuit::Diamonds;
      break;
    case 'C':
      face.suit = CardSuit::Clubs;
      break;
    case 'S':
      face.suit = CardSuit::Spades;
      break;
    default:
      return std::nullopt;
  }
  return face;
}

std::optional<std::array<CardFace, 3>> HandText::Parse(std::string_view text, std::string& error) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i]))
      ++i;
    const size_t start = i;
    while (i < text.size() && !IsSpace(text[i]))
      ++i;
    // Trailing white space leaves start at the end of the text; without this test it would add an
    // empty token.
    if (i > start)
      tokens.push_back(text.substr(start, i - start));
  }
  if (tokens.size() != 3) {
    error = "expected 3 cards, got " + std::to_string(tokens.size());
    return std::nullopt;
  }
  std::array<CardFace, 3> hand;
  for (size_t k = 0; k < 3; ++k) {
    auto face = ParseCard(tokens[k]);
    if (!face) {
      error = "bad card '" + std::string(tokens[k]) +
              "' (rank 2-9, T, J, Q, K, A then suit H, D, C, S)";
      return std::nullopt;
    }
    // Only slots below k are filled so far. Parsed faces are compared, not text, so "kh" repeats
    // "KH".
    for (size_t j = 0; j < k; ++j) {
      if (hand[j] == *face) {
        error = "card " + std::string(tokens[k]) + " appears twice";
        return std::nullopt;
      }
    }
    hand[k] = *face;
  }
  return hand;
}

}  // namespace cards
