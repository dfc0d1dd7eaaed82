// `threecard demo`: the sandbox backend with a seeded demo account and bot accounts, and one
// table where the bots and the demo account's own phone play deal after deal, every phone going
// through the whole app: sign-in, the main menu's stake button, matchmaking, the table, and back
// to the main menu at the end. Prints what happens at the table, then the simulation's summary
// line; the exit status says whether the sandbox's books balance. With a display, the demo
// account's phone is in a window and the person at the screen plays it until the window closes;
// without one (or with --headless) a bot plays it and the demo ends after --deals deals.
#include <iostream>
#include <memory>
#include <string>

#include "app/Command.h"
#include "app/DemoCommandWindow.h"
#include "lobby/SceneFlow.h"
#include "sim/FullFlowSim.h"

namespace app {
namespace {

struct DemoOptions {
  int bots = 3;
  int64_t deals = 10;
  int32_t stake = 10;
  std::string db;
  uint64_t seed = 1;
  bool headless = false;
  bool watch = false;
};

std::string StakeList() {
  std::string out;
  for (int32_t s : lobby::scene::kTableStakes)
    out += (out.empty() ? "" : ", ") + std::to_string(s);
  return out;
}

bool IsTableStake(int32_t stake) {
  for (int32_t s : lobby::scene::kTableStakes)
    if (s == stake)
      return true;
  return false;
}

const bool registered = RegisterCommand({
    "demo",
    "Play a table of bot phones and the demo account's phone against the sandbox backend",
    [](CLI::App& sub, int& exitCode) {
      auto o = std::make_shared<DemoOptions>();
      sub.add_option("--bots", o->bots, "Bot players besides the demo account (1 to 5, default 3)")
          ->check(CLI::Range(1, lobby::scene::kMaxPlayer - 1));
      sub.add_option("--deals", o->deals, "Deals to play before the demo ends (default 10)")
          ->check(CLI::Range(int64_t{1}, int64_t{100000}));
      sub.add_option("--stake", o->stake,
                     "Table stake, one of the main menu's: " + StakeList() + " (default 10)");
      sub.add_option("--db", o->db,
                     "The sandbox's database file, kept after the demo (default: a temporary "
                     "one)");
      sub.add_option("--seed", o->seed, "Seed of everything random (default 1)")
          ->check(platform::cli::WholeNumber<uint64_t>());
      sub.add_flag("--headless", o->headless,
                   "No window: the demo account's phone is played by a bot too and the table "
                   "is told as text (also what happens without a display)");
      sub.add_flag("--watch", o->watch,
                   "A bot plays the demo account's phone in the window, to be watched (and the "
                   "window measured) at a table in play");
      sub.callback([o, &exitCode] {
        if (!IsTableStake(o->stake)) {
          std::cerr << "error: --stake " << o->stake << " is not a table stake; choose one of "
                    << StakeList() << '\n';
          exitCode = 2;
          return;
        }
        sim::FullFlowRun run;
        run.players = o->bots + 1;
        run.withDemo = true;
        run.deals = o->deals;
        run.stake = o->stake;
        // As much as the demo account is seeded with.
        run.chips = 10000;
        run.options.seed = o->seed;
        run.options.dbPath = o->db;
        run.transcript = true;
        std::cerr << "sandbox backend: in process, database "
                  << (o->db.empty() ? std::string("in a temporary folder") : o->db) << '\n';
        if (!o->headless) {
          std::string why;
          if (auto played = RunWindowDemo(run, std::cout, std::cerr, &why, o->watch)) {
            exitCode = *played;
            return;
          }
          std::cerr << "demo: no window (" << why
                    << "); playing headless, the demo account's phone played by a bot\n";
        }
        exitCode = sim::RunFullFlow(run, std::cout, std::cerr);
      });
    },
});

}  // namespace
}  // namespace app
