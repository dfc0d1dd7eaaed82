/*
 * Runs a callback over each line of standard input and collects the answers, so nothing reaches
 * standard output until the input has ended.
 */
#include "app/LineFilter.h"

#include <cstdio>
#include <iostream>
#include <iterator>

namespace app {

int RunLineFilter(const LineAnswer& answer) {
  const std::string input{std::istreambuf_iterator<char>(std::cin),
                          std::istreambuf_iterator<char>()};
  std::string output;
  output.reserve(input.size() * 4);
  bool anyFailed = false;
  std::string error;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    // A last line without a newline still counts: for "a\nb" the second line ends at 3, start
    // becomes 4 and the loop stops.
    if (end == std::string::npos)
      end = input.size();
    const std::string_view line(input.data() + start, end - start);
    start = end + 1;
    if (auto result = answer(line, error)) {
      output += *result;
    } else {
      anyFailed = true;
      output += "error: ";
      output += error;
    }
    output += '\n';
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
  return anyFailed ? 1 : 0;
}

}  // namespace app
