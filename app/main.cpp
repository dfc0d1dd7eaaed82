/*
 * Gathers the subcommands that other files register during static initialisation, sorts them by
 * name, sets each one up on a single CLI app and runs the command line.
 */
#include <CLI/CLI.hpp>

#include <algorithm>

#include "app/Command.h"
#include "platform/cli/CliMain.h"

namespace app {

// The list is built on first call, so a registration in another file can run before this file's
// statics are initialised.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

bool RegisterCommand(Command command) {
  Commands().push_back(std::move(command));
  return true;
}

}  // namespace app

int main(int argc, char** argv) {
  CLI::App cli{"threecard: the three-card table client and its tools", "threecard"};
  int exitCode = platform::cli::kExitOk;
  auto& commands = app::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const app::Command& a, const app::Command& b) { return a.name < b.name; });
  for (auto& command : commands) {
    CLI::App* sub = cli.add_subcommand(command.name, command.help);
    command.setup(*sub, exitCode);
  }
  return platform::cli::RunCommandLine(cli, argc, argv, exitCode);
}
