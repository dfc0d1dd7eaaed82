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

// An option that may be written under several names (a flag and its negation) is named by its
// first one in the library's messages; the user should see the name they typed. `message` is
// "Could not convert: NAME = VALUE".
std::string AsTyped(const CLI::App& cli, int argc, const char* const* argv, std::string message) {
  const std::string prefix = "Could not convert: ";
  const size_t eq = message.find(" = ", prefix.size());
  if (message.rfind(prefix, 0) != 0 || eq == std::string::npos)
    return message;
  const std::string name = message.substr(prefix.size(), eq - prefix.size());
  const std::string value = message.substr(eq + 3);
  std::vector<const CLI::App*> apps{&cli};
  for (size_t i = 0; i < apps.size(); ++i)
    for (const CLI::App* sub : apps[i]->get_subcommands([](const CLI::App*) { return true; }))
      apps.push_back(sub);
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const size_t at = word.find('=');
    if (word.rfind("--", 0) != 0 || at == std::string::npos || word.substr(at + 1) != value)
      continue;
    const std::string typed = word.substr(0, at);
    for (const CLI::App* app : apps)
      for (const CLI::Option* option : app->get_options())
        if (option->get_name() == name && option->check_name(typed))
          return prefix + typed + " = " + value;
  }
  return message;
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
  } catch (const CLI::ConversionError& e) {
    return UsageError(cli, err, AsTyped(cli, argc, argv, e.what()));
  } catch (const CLI::ParseError& e) {
    // The library checks what is missing before what is unknown, so a misspelt option would be
    // reported as the one it was meant to be, left out ("--seats is required" for --seat); the
    // word nothing took is the better reason.
    const bool missing = dynamic_cast<const CLI::RequiredError*>(&e) ||
                         dynamic_cast<const CLI::RequiresError*>(&e) ||
                         dynamic_cast<const CLI::ExcludesError*>(&e);
    if (const auto rest = cli.remaining(true); missing && !rest.empty())
      return UsageError(cli, err, CLI::ExtrasError(rest).what());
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
