// `threecard bot`: headless bot phones against a running relay and backend, in real time. Each
// phone goes through the whole app (sign-in, main menu stake, matchmaking, table) for an account
// the backend already holds, and plays until it has seen the deals asked for or the process is
// told to stop; then every phone leaves its table and the process exits. One JSON line per event
// and per deal on standard output.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/Command.h"
#include "lobby/SceneFlow.h"
#include "scenes/PhoneSetup.h"
#include "sim/FullFlowSim.h"

namespace app {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  stopSignal = signal;
}

struct BotOptions {
  std::string relay;
  std::string apiBaseUrl;
  int count = 1;
  int32_t stake = 10;
  int64_t deals = 0;  // 0: until stopped
  std::optional<uint64_t> seed;
  std::string phoneStart;
  std::string passwordFile;
  std::string namePrefix = "Bot";
  double maxSeconds = 0;  // 0: a limit worked out from --deals
};

// The accounts' phones: the first one, then the next numbers up, as an operator creates them.
bool Phones(const std::string& first, int count, std::vector<std::string>& out, std::string& why) {
  static const std::regex pattern("^01[3-9]\\d{8}$");
  const long long base = std::stoll(first.substr(1));
  for (int i = 0; i < count; ++i) {
    std::string phone = "0" + std::to_string(base + i);
    if (!std::regex_match(phone, pattern)) {
      why = "account " + std::to_string(i + 1) + " would have the phone " + phone +
            ", which is not a phone number (01[3-9] and 8 digits)";
      return false;
    }
    out.push_back(std::move(phone));
  }
  return true;
}

bool ReadPassword(const std::string& file, std::string& out, std::string& why) {
  std::ifstream in;
  std::istream* from = &std::cin;
  if (file != "-") {
    in.open(file);
    if (!in) {
      why = "cannot read --password-file " + file;
      return false;
    }
    from = &in;
  }
  std::getline(*from, out);
  if (!out.empty() && out.back() == '\r')
    out.pop_back();
  if (out.empty()) {
    why = "--password-file " + file + " holds no password on its first line";
    return false;
  }
  return true;
}

void Emit(const nlohmann::ordered_json& line) {
  std::cout << line.dump() << std::endl;
}

int RunBots(const BotOptions& o, const std::vector<std::string>& phones,
            const std::string& password) {
  sim::FullFlowOptions options;
  // Without a seed the bots' choices differ from run to run and the deck is the app's own,
  // cryptographic shuffle; a seed repeats the bots' choices and deals (for a test that wants
  // them), never at a table with people in mind.
  options.seed = o.seed ? *o.seed : std::random_device{}();
  options.cryptoRandom = !o.seed;
  options.relayUrl = o.relay;
  options.apiBaseUrl = o.apiBaseUrl;
  sim::FullFlowSim sim(options);

  sim.onSeated = [](const sim::FullFlowSim::Player& p, const std::string& room, int32_t stake) {
    Emit({{"event", "seated"},
          {"bot", p.name},
          {"phone", p.phone},
          {"table", room},
          {"stake", stake},
          {"seat", p.seat}});
  };
  sim.onStage = [](const sim::FullFlowSim::Player& p, bots::AppBot::Stage stage) {
    Emit({{"event", "stage"},
          {"bot", p.name},
          {"phone", p.phone},
          {"stage", bots::AppBot::StageName(stage)}});
  };
  sim.onHost = [](const sim::FullFlowSim::Player& p, const std::string& room) {
    Emit({{"event", "host"}, {"bot", p.name}, {"phone", p.phone}, {"table", room}});
  };
  int64_t unpaid = 0;
  sim.onDeal = [&](const sim::FullFlowSim::Deal& deal) {
    unpaid += deal.record.unpaid;
    std::cout << sim::FullFlowDealLine(deal) << std::endl;
    for (const auto& what : deal.record.divergences)
      std::cerr << "deal " << deal.record.number << ": divergence: " << what << '\n';
    if (deal.record.stalled)
      std::cerr << "deal " << deal.record.number << ": stall: " << deal.record.stall << '\n';
  };

  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);

  for (int i = 0; i < o.count; ++i)
    sim.AddAccount(o.namePrefix + " " + std::to_string(i + 1), phones[i], password, o.stake);

  using Stage = bots::AppBot::Stage;
  auto allFailed = [&] {
    for (const auto& p : sim.Players())
      if (p->bot && p->bot->GetStage() != Stage::Failed)
        return false;
    return true;
  };
  const double limit = o.maxSeconds > 0 ? o.maxSeconds
                       : o.deals > 0    ? static_cast<double>(o.deals) * 300.0 + 120.0
                                        : 0;
  bool reached = false;
  sim.RunUntil(
      [&] {
        if (stopSignal != 0 || allFailed())
          return true;
        reached = o.deals > 0 && sim.DealsPlayed() >= o.deals;
        return reached;
      },
      limit > 0 ? limit : 1e18);
  const bool stopped = stopSignal != 0;
  const bool failed = allFailed();
  const bool timedOut = !stopped && !failed && !reached && limit > 0;
  if (stopped)
    std::cerr << "stopping: every bot leaves its table\n";
  // A second signal while leaving ends the process at once, as an impatient operator expects.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  // Only a bot in a room has something to give back, and leaving it needs the relay alone; a
  // bot still signing in (its backend silent, say) holds nothing, and waiting for its request
  // would keep the process past its limit for as long as the backend likes.
  std::vector<std::string> signingIn;
  bool inRoom = false;
  for (const auto& p : sim.Players()) {
    if (!p->bot)
      continue;
    const Stage stage = p->bot->GetStage();
    inRoom = inRoom || stage == Stage::Matchmaking || stage == Stage::Table;
    if (stage == Stage::SignIn)
      signingIn.push_back(p->name);
  }
  const bool left = !inRoom || sim.LeaveAll(30);

  nlohmann::ordered_json summary;
  summary["summary"] = true;
  summary["deals"] = sim.Totals().deals;
  summary["played"] = sim.DealsPlayed();
  summary["unpaid"] = unpaid;
  summary["divergences"] = sim.Totals().divergences;
  summary["stalls"] = sim.Totals().stalls;
  summary["stopped"] = stopped;
  summary["left"] = left;
  Emit(summary);
  if (failed) {
    std::cerr << "error: no bot could sign in\n";
    return 1;
  }
  if (timedOut && !signingIn.empty()) {
    std::string names;
    for (const auto& name : signingIn)
      names += (names.empty() ? "" : ", ") + name;
    std::cerr << "error: " << (o.maxSeconds > 0 ? "--max-seconds " : "the deals' time limit of ")
              << limit << " passed with " << names << " still signing in: is the backend at "
              << o.apiBaseUrl << " answering?\n";
    return 1;
  }
  if (!left)
    std::cerr << "error: not every bot got back to the main menu\n";
  if (!stopped && !reached && o.deals > 0)
    std::cerr << "error: only " << sim.DealsPlayed() << " of " << o.deals << " deals were played\n";
  const bool ok = left && (stopped || o.deals == 0 || reached) && sim.Totals().divergences == 0 &&
                  sim.Totals().stalls == 0;
  return ok ? 0 : 1;
}

const bool registered = RegisterCommand({
    "bot",
    "Play headless bot phones against a running relay and backend, in real time",
    [](CLI::App& sub, int& exitCode) {
      auto o = std::make_shared<BotOptions>();
      sub.add_option("--relay", o->relay, "Room relay address (ws://HOST:PORT)")->required();
      sub.add_option("--api-base-url", o->apiBaseUrl, "Backend scheme and host, no trailing slash")
          ->required();
      sub.add_option("--count", o->count, "Bot phones in this process")
          ->required()
          ->check(CLI::Range(1, 64));
      sub.add_option("--stake", o->stake, "Table stake each bot asks for (default 10)");
      sub.add_option("--deals", o->deals,
                     "Leave after the bots have been dealt into this many deals that have ended "
                     "(default: play until SIGTERM or SIGINT)")
          ->check(CLI::Range(int64_t{1}, int64_t{100000000}));
      sub.add_option("--seed", o->seed,
                     "Seed of the bots' choices and of the deck when a bot deals (default: no "
                     "seed, and the cryptographic shuffle; for tests only)")
          ->check(platform::cli::WholeNumber<uint64_t>());
      sub.add_option("--phone-start", o->phoneStart,
                     "Phone of the first bot's account; the others count up from it. The "
                     "accounts must exist (threecard-sandbox create-user)")
          ->required();
      sub.add_option("--password-file", o->passwordFile,
                     "File whose first line is the accounts' password; - reads standard input")
          ->required();
      sub.add_option("--name-prefix", o->namePrefix, "Bots are named PREFIX 1, PREFIX 2, ...");
      sub.add_option("--max-seconds", o->maxSeconds,
                     "Give up after this long (default: 300 s a deal with --deals, else none)")
          ->check(CLI::Range(1.0, 1e9));
      sub.callback([o, &exitCode] {
        auto usage = [&](const std::string& why) {
          std::cerr << "error: " << why << '\n';
          exitCode = 2;
        };
        std::string why;
        if (!scenes::IsRelayUrl(o->relay, &why))
          return usage("--relay: " + why);
        if (const std::string bad = BackendUrlError(o->apiBaseUrl); !bad.empty())
          return usage(bad);
        if (std::find(lobby::scene::kTableStakes.begin(), lobby::scene::kTableStakes.end(),
                      o->stake) == lobby::scene::kTableStakes.end())
          return usage("--stake " + std::to_string(o->stake) + " has no button on the main menu");
        static const std::regex pattern("^01[3-9]\\d{8}$");
        if (!std::regex_match(o->phoneStart, pattern))
          return usage("--phone-start " + o->phoneStart +
                       " is not a phone number (01[3-9] and 8 digits)");
        std::vector<std::string> phones;
        if (!Phones(o->phoneStart, o->count, phones, why))
          return usage(why);
        std::string password;
        if (!ReadPassword(o->passwordFile, password, why))
          return usage(why);
        exitCode = RunBots(*o, phones, password);
      });
    },
});

}  // namespace
}  // namespace app
