#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "platform/cli/CliMain.h"

namespace app {

// One subcommand of the threecard executable. `setup` adds the subcommand's options to `sub`
// and sets its callback, which writes the process exit status into `exitCode`: kExitOk,
// kExitFailed for a failed job, kExitUsage for input it cannot use (platform/cli/CliMain.h).
struct Command {
  std::string name;
  std::string help;
  std::function<void(CLI::App& sub, int& exitCode)> setup;
};

// Commands register themselves from their own source files (see RankCommand.cpp for the shape),
// so adding a command never touches main.cpp.
std::vector<Command>& Commands();
bool RegisterCommand(Command command);

// A backend address the HTTP client can reach: a scheme and a host (a trailing slash or a bare
// host would only fail later, as an unreachable backend).
inline bool IsBackendUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace app
