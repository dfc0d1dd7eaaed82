#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <ostream>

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

}  // namespace platform::cli
