// `threecard rank`: the rank record of hands given in the short notation ("KH KD 5S").
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Command.h"
#include "cards/HandEvaluator.h"
#include "cards/HandText.h"

namespace app {
namespace {

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) {
    if (!text.empty())
      text += ' ';
    text += a;
  }
  return text;
}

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

// One record per input line, in the line's place; a malformed line prints its error there and
// makes the exit status 1 once every line is done. Output is built whole and written once, so a
// full pack of hands runs in milliseconds.
int RankStandardInput() {
  const std::string input{std::istreambuf_iterator<char>(std::cin),
                          std::istreambuf_iterator<char>()};
  std::string output;
  output.reserve(input.size() * 4);
  bool anyMalformed = false;
  std::string error;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    const std::string_view line(input.data() + start, end - start);
    start = end + 1;
    if (auto hand = cards::HandText::Parse(line, error)) {
      output += cards::HandEvaluator::FormatRankRecord(cards::HandEvaluator::Evaluate(*hand));
    } else {
      anyMalformed = true;
      output += "error: ";
      output += error;
    }
    output += '\n';
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
  return anyMalformed ? 1 : 0;
}

const bool registered = RegisterCommand(
    {"rank",
     "Print the rank record of a hand, e.g. rank KH KD 5S; with no cards, of every hand "
     "on standard input (one per line)",
     [](CLI::App& sub, int& exitCode) {
       auto args = std::make_shared<std::vector<std::string>>();
       sub.add_option("cards", *args, "three cards: rank 2-9, T, J, Q, K, A then suit H, D, C, S");
       sub.callback([args, &exitCode] {
         exitCode = args->empty() ? RankStandardInput() : RankArguments(*args);
       });
     }});

}  // namespace
}  // namespace app
