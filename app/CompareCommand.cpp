// `threecard compare`: which of two hands wins, 1 for the first and -1 for the second.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Command.h"
#include "app/LineFilter.h"
#include "cards/HandEvaluator.h"
#include "cards/HandText.h"

namespace app {
namespace {

using Hand = std::array<cards::CardFace, 3>;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// On failure the parser's reason gets the hand's position put in front, so the user reads "first
// hand: ..." or "second hand: ..." and knows which one to correct.
std::optional<Hand> ReadHand(std::string_view text, const char* which, std::string& error) {
  auto hand = cards::HandText::Parse(text, error);
  if (!hand)
    error = std::string(which) + " hand: " + error;
  return hand;
}

// The result for two hands, or nullopt with the reason. Both hands come from one pack, so a
// card cannot be in both.
std::optional<int> Compare(std::string_view first, std::string_view second, std::string& error) {
  auto a = ReadHand(first, "first", error);
  if (!a)
    return std::nullopt;
  auto b = ReadHand(second, "second", error);
  if (!b)
    return std::nullopt;
  // Reached only once both hands have parsed. The nine pairs are checked before any ranking, so
  // hands that share a card give an error instead of a winner.
  for (const auto& x : *a)
    for (const auto& y : *b)
      if (x == y) {
        error = "the same card is in both hands";
        return std::nullopt;
      }
  return cards::HandEvaluator::CompareHands(cards::HandEvaluator::Evaluate(*a),
                                            cards::HandEvaluator::Evaluate(*b));
}

// "HAND vs HAND": the word vs, standing alone, splits the line.
std::optional<int> CompareLine(std::string_view line, std::string& error) {
  size_t split = std::string_view::npos;
  int found = 0;
  // Writing the bound as i + 1 < size keeps line[i + 1] in range and lets an empty line skip the
  // loop, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const bool startsWord = i == 0 || IsSpace(line[i - 1]);
    // The end-of-line test comes first, so line[i + 2] is read only when it exists.
    const bool endsWord = i + 2 == line.size() || IsSpace(line[i + 2]);
    if (startsWord && endsWord && (line[i] == 'v' || line[i] == 'V') &&
        (line[i + 1] == 's' || line[i + 1] == 'S')) {
      split = i;
      ++found;
    }
  }
  // With no match there is nothing to split on, and with two or more the split would be ambiguous,
  // so both are refused.
  if (found != 1) {
    error = "expected HAND vs HAND";
    return std::nullopt;
  }
  return Compare(line.substr(0, split), line.substr(split + 2), error);
}

// Exactly two arguments are taken as one quoted hand each. Any other number is joined into a line,
// so the seven words KH KD 5S vs KC KS 7D become the same text that standard input would carry;
// the trailing space does no harm to the search for vs.
int CompareArguments(const std::vector<std::string>& args) {
  std::string error;
  std::optional<int> result;
  if (args.size() == 2) {
    result = Compare(args[0], args[1], error);
  } else {
    std::string line;
    for (const auto& a : args)
      line += a + ' ';
    result = CompareLine(line, error);
  }
  if (!result) {
    std::cerr << "error: " << error << '\n';
    return 2;
  }
  std::cout << *result << '\n';
  return 0;
}

// A bad line does not stop the ones after it; the exit status is then 1, whereas bad arguments
// give 2.
int CompareStandardInput() {
  return RunLineFilter([](std::string_view line, std::string& error) -> std::optional<std::string> {
    auto result = CompareLine(line, error);
    if (!result)
      return std::nullopt;
    return *result > 0 ? "1" : "-1";
  });
}

const bool registered = RegisterCommand(
    {"compare",
     "Compare two hands: 1 when the first wins, -1 when the second does. Give the two hands as "
     "arguments (compare \"KH KD 5S\" \"KC KS 7D\") or lines \"HAND vs HAND\" on standard input",
     [](CLI::App& sub, int& exitCode) {
       auto args = std::make_shared<std::vector<std::string>>();
       sub.add_option("hands", *args, "two hands of three cards each");
       sub.callback([args, &exitCode] {
         exitCode = args->empty() ? CompareStandardInput() : CompareArguments(*args);
       });
     }});

}  // namespace
}  // namespace app
