#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

namespace platform::cli {

// Exit statuses shared by every executable of the project.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job itself failed
inline constexpr int kExitUsage = 2;   // the command line was wrong

// Parses the command line into `cli` (set up by the caller, with its subcommands if it has
// any) and runs what it chose, with the conventions every executable of the project follows:
// --help prints the usage and exits 0, --version prints "<name> <version>", a usage error
// prints "error: <what is wrong>" on `err` and exits 2 (for a program with subcommands, a
// missing or unknown subcommand is one), and a job that throws prints "error: <why>" and exits
// 1. Otherwise the status is whatever the chosen callback left in `exitCode`.
int RunCommandLine(CLI::App& cli, int argc, const char* const* argv, const int& exitCode,
                   std::ostream& out = std::cout, std::ostream& err = std::cerr);

// For a whole-number option with no range of its own: only a plain decimal number that `T`
// holds. The library reads numbers with the C conversions, which turn -1 into the largest
// unsigned number, cut a number too large to the largest one, and read 010 as eight.
template <class T>
CLI::Validator WholeNumber() {
  static_assert(std::is_integral_v<T>);
  const std::string range = std::to_string(std::numeric_limits<T>::min()) + " to " +
                            std::to_string(std::numeric_limits<T>::max());
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        const std::string refused = text + " is not a whole number from " + range;
        if (text.empty())
          return refused;
        T value{};
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        const size_t digits = text.size() - (text.front() == '-' ? 1 : 0);
        const bool padded = digits > 1 && text[text.size() - digits] == '0';
        if (error != std::errc() || stop != end || padded)
          return refused;
        return {};
      },
      // The option's type already says it in the help.
      "");
}

}  // namespace platform::cli
