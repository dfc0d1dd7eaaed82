#include <CLI/CLI.hpp>

#include <algorithm>

#include "app/Command.h"

namespace app {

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
  CLI::App cli{"threecard: the three-card table client and its tools"};
  cli.set_version_flag("--version", THREECARD_VERSION);
  cli.require_subcommand(1);
  int exitCode = 0;
  auto& commands = app::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const app::Command& a, const app::Command& b) { return a.name < b.name; });
  for (auto& command : commands) {
    CLI::App* sub = cli.add_subcommand(command.name, command.help);
    command.setup(*sub, exitCode);
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0; everything else is bad usage.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  return exitCode;
}
