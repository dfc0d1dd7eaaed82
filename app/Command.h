#pragma once

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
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

// What is wrong with --api-base-url, or nothing: the HTTP client needs a scheme and a host, and
// without them the sign-in would only fail later, as if the backend were down.
inline std::string BackendUrlError(const std::string& url) {
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)
    return {};
  return "--api-base-url must start with http:// or https://: " + url;
}

// Where a phone keeps its settings and credentials when no --data-dir is given; empty when the
// environment names no home.
inline std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "threecard";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "threecard";
  return {};
}

}  // namespace app
