#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cli/CliMain.h"

namespace platform::cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// A program shaped like threecard: "job" exits with the status given by --status, "throws"
// fails with an exception, "strict" needs an option.
Outcome RunProgram(std::vector<const char*> args, bool withSubcommands = true) {
  CLI::App cli{"a test program", "prog"};
  int exitCode = kExitOk;
  int status = 0;
  std::string value;
  bool resume = true;
  if (withSubcommands) {
    cli.add_subcommand("job", "does its job")
        ->callback([&] { exitCode = status; })
        ->add_option("--status", status);
    cli.add_subcommand("throws", "fails")->callback([] {
      throw std::runtime_error("the database is locked");
    });
    cli.add_subcommand("strict", "needs --name")->add_option("--name", value)->required();
  } else {
    cli.add_option("--port", status);
    cli.add_flag("--resume,!--no-resume", resume);
  }
  args.insert(args.begin(), "prog");
  std::ostringstream out, err;
  const int result =
      RunCommandLine(cli, static_cast<int>(args.size()), args.data(), exitCode, out, err);
  return {result, out.str(), err.str()};
}

TEST(CliMainTest, EveryExecutableFollowsTheSameConventions) {
  struct Case {
    std::vector<const char*> args;
    bool withSubcommands;
    int status;
    std::string firstErrLine;  // empty: nothing on standard error
    std::string outStart;
  };
  const Case cases[] = {
      {{"--version"}, true, 0, "", "prog " THREECARD_VERSION "\n"},
      {{"--version"}, false, 0, "", "prog " THREECARD_VERSION "\n"},
      {{"--help"}, true, 0, "", "a test program\n"},
      {{"job", "--help"}, true, 0, "", "does its job\n"},
      {{}, true, 2, "error: a subcommand is required: job, throws or strict", ""},
      {{"bogus"}, true, 2, "error: unknown subcommand: bogus", ""},
      {{"bogus", "job"}, true, 2, "error: unknown subcommand: bogus", ""},
      {{"--bogus"}, true, 2, "error: The following argument was not expected: --bogus", ""},
      {{"strict"}, true, 2, "error: --name is required", ""},
      // A misspelt option is named, not the required one it was meant to be.
      {{"strict", "--nmae", "x"},
       true,
       2,
       "error: The following arguments were not expected: x --nmae",
       ""},
      {{"strict", "--bogus"},
       true,
       2,
       "error: The following argument was not expected: --bogus",
       ""},
      {{"job", "--status", "x"}, true, 2, "", ""},  // some library message; checked below
      {{"job"}, true, 0, "", ""},
      {{"job", "--status", "1"}, true, 1, "", ""},
      {{"throws"}, true, 1, "error: the database is locked", ""},
      {{}, false, 0, "", ""},
      {{"--port", "9"}, false, 0, "", ""},
      {{"extra"}, false, 2, "error: The following argument was not expected: extra", ""},
      // A bad value is reported under the name it was given with.
      {{"--no-resume=maybe"}, false, 2, "error: Could not convert: --no-resume = maybe", ""},
      {{"--resume=maybe"}, false, 2, "error: Could not convert: --resume = maybe", ""},
      {{"--port=x"}, false, 2, "error: Could not convert: --port = x", ""},
  };
  for (const Case& c : cases) {
    std::string name = c.withSubcommands ? "prog" : "server";
    for (const char* a : c.args)
      name += std::string(" ") + a;
    const Outcome o = RunProgram(c.args, c.withSubcommands);
    EXPECT_EQ(o.status, c.status) << name;
    const std::string firstLine = o.err.substr(0, o.err.find('\n'));
    if (c.status == 2) {
      EXPECT_EQ(firstLine.rfind("error: ", 0), 0u) << name << ": " << o.err;
      if (!c.firstErrLine.empty()) {
        EXPECT_EQ(firstLine, c.firstErrLine) << name;
      }
      EXPECT_TRUE(o.out.empty()) << name;
    } else {
      EXPECT_EQ(firstLine, c.firstErrLine) << name;
    }
    EXPECT_EQ(o.out.substr(0, c.outStart.size()), c.outStart) << name;
  }
}

// The library's own conversion would wrap -1 round to the largest unsigned number, cut a number
// too large to the largest one and read 010 as eight; every one of those is a usage error.
TEST(CliMainTest, WholeNumbersAreTakenOnlyAsTheyAreWritten) {
  struct Case {
    const char* text;
    bool isSigned;
    std::string value;  // what the option holds; empty: refused as bad usage
  };
  const Case cases[] = {
      {"0", false, "0"},
      {"7", false, "7"},
      {"18446744073709551615", false, "18446744073709551615"},
      {"-1", false, ""},
      {"18446744073709551616", false, ""},
      {"99999999999999999999", true, ""},
      {"-9223372036854775808", true, "-9223372036854775808"},
      {"-5", true, "-5"},
      {"010", false, ""},
      {"0x10", false, ""},
      {"", false, ""},
      {" 7", false, ""},
      {"7s", true, ""},
  };
  for (const Case& c : cases) {
    CLI::App cli{"a test program", "prog"};
    uint64_t unsignedValue = 0;
    int64_t signedValue = 0;
    if (c.isSigned)
      cli.add_option("--n", signedValue)->check(WholeNumber<int64_t>());
    else
      cli.add_option("--n", unsignedValue)->check(WholeNumber<uint64_t>());
    const char* argv[] = {"prog", "--n", c.text};
    std::ostringstream out, err;
    const int status = RunCommandLine(cli, 3, argv, kExitOk, out, err);
    if (c.value.empty()) {
      EXPECT_EQ(status, kExitUsage) << c.text;
      EXPECT_EQ(err.str().rfind(std::string("error: --n: ") + c.text + " is not a whole number", 0),
                0u)
          << c.text << ": " << err.str();
    } else {
      EXPECT_EQ(status, kExitOk) << c.text << ": " << err.str();
      EXPECT_EQ(c.isSigned ? std::to_string(signedValue) : std::to_string(unsignedValue), c.value);
    }
  }
}

}  // namespace
}  // namespace platform::cli
