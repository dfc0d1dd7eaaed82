// `threecard rank`: the rank record of hands given in the short notation ("KH KD 5S").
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

// Puts single spaces between the arguments, so rank KH KD 5S and rank "KH KD 5S" give the parser
// the same text.
std::string JoinArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) {
    if (!text.empty())
      text += ' ';
    text += a;
  }
  return text;
}

// All arguments together make one hand, so a parse failure ends the command with status 2 and
// prints no record.
int RankArguments(const std::vector<std::string>& args) {
  std::string error;
  auto hand = cards::HandText::Parse(JoinArgs(args), error);
  if (!hand) {
    std::cerr << "error: " << error << '\n';
    return 2;
  }
  std::cout << cards::HandEvaluator::FormatRankRecord(cards::HandEvaluator::Evaluate(*hand))
            << '\n';
  return 0;
}

// Each line is a hand of its own: one that fails to parse gets its error in its place in the
// output, and the remaining lines are still ranked.
int RankStandardInput() {
  return RunLineFilter([](std::string_view line, std::string& error) -> std::optional<std::string> {
    auto hand = cards::HandText::Parse(line, error);
    if (!hand)
      return std::nullopt;
    return cards::HandEvaluator::FormatRankRecord(cards::HandEvaluator::Evaluate(*hand));
  });
}

const bool registered = RegisterCommand(
    {"rank",
     "Print the rank record of a hand, e.g. rank KH KD 5S; with no cards, of every hand "
     "on standard input (one per line)",
     [](CLI::App& sub, int& exitCode) {
       // Shared with the callback, which reads the cards after this setup function has returned.
       auto args = std::make_shared<std::vector<std::string>>();
       sub.add_option("cards", *args, "three cards: rank 2-9, T, J, Q, K, A then suit H, D, C, S");
       sub.callback([args, &exitCode] {
         exitCode = args->empty() ? RankStandardInput() : RankArguments(*args);
       });
     }});

}  // namespace
}  // namespace app
