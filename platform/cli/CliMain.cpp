#include "platform/cli/CliMain.h"

#include <exception>
#include <string>
#include <vector>

#ifndef THREECARD_VERSION
#define THREECARD_VERSION "unknown"
#endif

namespace platform::cli {
namespace {

std::string SubcommandNames(const CLI::App& cli) {
  std::vector<std::string> names;
  for (const CLI::App* sub : cli.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

bool IsSubcommand(const CLI::App& cli, const std::string& word) {
  for (const CLI::App* sub : cli.get_subcommands([](const CLI::App*) { return true; }))
    if (sub->check_name(word))
      return true;
  return false;
}

int UsageError(const CLI::App& cli, std::ostream& err, const std::string& what) {
  err << "error: " << what << "\n"
      << "Run '" << cli.get_name() << " --help' for usage.\n";
  return kExitUsage;
}

}  // namespace

int RunCommandLine(CLI::App& cli, int argc, const char* const* argv, const int& exitCode,
                   std::ostream& out, std::ostream& err) {
  cli.set_version_flag("--version", cli.get_name() + " " + THREECARD_VERSION);
  const bool hasSubcommands = !cli.get_subcommands([](const CLI::App*) { return true; }).empty();
  // The library's own check would say "A subcommand is required" even for a misspelt one; it
  // is done here, after parsing, where the unknown word is known.
  if (hasSubcommands)
    cli.require_subcommand(0, 1);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return cli.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return cli.exit(e, out, err);
  } catch (const CLI::ExtrasError& e) {
    // The first word that is not an option names the subcommand (the program itself takes no
    // option with a value before it).
    if (hasSubcommands)
      for (int i = 1; i < argc; ++i)
        if (const std::string word = argv[i]; !word.empty() && word.front() != '-') {
          if (!IsSubcommand(cli, word))
            return UsageError(cli, err, "unknown subcommand: " + word);
          break;
        }
    return UsageError(cli, err, e.what());
  } catch (const CLI::ParseError& e) {
    return UsageError(cli, err, e.what());
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n";
    return kExitFailed;
  }
  if (hasSubcommands && cli.get_subcommands().empty())
    return UsageError(cli, err, "a subcommand is required: " + SubcommandNames(cli));
  return exitCode;
}

}  // namespace platform::cli
