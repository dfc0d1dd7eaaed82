// `threecard sim`: a table of bot phones on the in-process room service and one virtual clock,
// playing deal after deal through the phones' own buttons, with the books checked after every
// deal. With --full-flow the phones go through the whole app (sign-in, main menu, matchmaking)
// against a sandbox in process; with --relay they do so on a real relay, in real time. One JSON
// line per deal, then a summary line; the exit status says whether the table kept every chip,
// agreed on every deal and never stalled.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>

#include "app/Command.h"
#include "platform/net/relay/RelayTransport.h"
#include "scenes/PhoneSetup.h"
#include "sim/FullFlowSim.h"
#include "sim/TableSim.h"

namespace app {
namespace {

struct SimCommandOptions {
  int seats = 2;
  int64_t deals = 10;
  int32_t stake = 10;
  int32_t chips = 100000;
  uint64_t seed = 1;
  double latencyMs = 0;
  double jitterMs = 0;
  double departRate = 0;
  bool fullFlow = false;
  bool privateTable = false;
  std::string relay;
  double dropRate = 0;
  double dropSeconds = 0;
  double stallSeconds = 60;
};

// Set by SIGINT or SIGTERM: the run stops, reports what it has and exits 1. Lock-free, so the
// handler only stores to it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void RequestStop(int) {
  stopRequested.store(true);
}

// Catches the two signals for the life of a run and puts the previous handlers back after it.
class StopSignals {
 public:
  StopSignals() {
    stopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  static bool Requested() { return stopRequested.load(); }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// How long the relay may take to welcome a first connection before the run is given up.
constexpr double kRelayAnswerSeconds = 5.0;

// Whether a relay answers at `url`, asked as a phone asks, once. Without it a run against an
// address where nothing listens would look like phones that never find a table, and would only
// end when its stall watch or deal limit did, minutes later.
bool RelayAnswers(const std::string& url, std::string& why) {
  platform::net::RelayTransportOptions options;
  options.url = url;
  options.connectTimeout = kRelayAnswerSeconds;
  platform::net::RelayTransport relay(std::move(options));
  relay.Send(platform::net::ConnectRequest{});
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kRelayAnswerSeconds + 1.0);
  while (std::chrono::steady_clock::now() < deadline) {
    platform::net::ServiceMessage m;
    while (relay.Receive(m)) {
      if (std::holds_alternative<platform::net::ConnectedToMaster>(m))
        return true;
      if (const auto* lost = std::get_if<platform::net::Disconnected>(&m)) {
        why = lost->reason;
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why = "no answer within " + std::to_string(static_cast<int>(kRelayAnswerSeconds)) + " s";
  return false;
}

// The full-flow run: the phones start signed out and find their table through the main menu and
// matchmaking, against a sandbox in process, on the loopback hub or on a relay.
int RunFullFlowSim(const SimCommandOptions& o) {
  sim::FullFlowRun run;
  run.players = o.seats;
  run.deals = o.deals;
  run.stake = o.stake;
  run.chips = o.chips;
  run.options.seed = o.seed;
  run.options.latency = o.latencyMs / 1000.0;
  run.options.jitter = o.jitterMs / 1000.0;
  run.options.relayUrl = o.relay;
  run.options.departRate = o.departRate;
  run.options.privateTables = o.privateTable;
  run.options.dropRate = o.dropRate;
  run.options.dropSeconds = o.dropSeconds;
  run.options.stallReportSeconds = o.stallSeconds;
  StopSignals signals;
  run.interrupted = [] { return StopSignals::Requested(); };
  return sim::RunFullFlow(run, std::cout, std::cerr);
}

int RunSim(const SimCommandOptions& o) {
  sim::SimOptions options;
  options.seats = o.seats;
  options.stake = o.stake;
  options.chips = o.chips;
  options.seed = o.seed;
  options.latency = o.latencyMs / 1000.0;
  options.jitter = o.jitterMs / 1000.0;
  options.departRate = o.departRate;
  options.privateTable = o.privateTable;

  const auto wallStart = std::chrono::steady_clock::now();
  sim::TableSim sim(options);
  sim.onDeal = [&](const sim::DealRecord& d) {
    std::cout << sim::SimDealLine(d) << '\n';
    for (const auto& what : d.divergences)
      std::cerr << "deal " << d.number << ": divergence: " << what << '\n';
    for (const auto& what : d.refused)
      std::cerr << "deal " << d.number << ": divergence: the backend refused " << what << '\n';
    if (d.stalled)
      std::cerr << "deal " << d.number << ": stall: " << d.stall << '\n';
    if (!d.conservation.empty())
      std::cerr << "deal " << d.number << ": " << d.conservation << '\n';
    if (d.number % 100 == 0)
      std::cerr << "played " << d.number << " of " << o.deals << " deals\n";
  };
  // Every deal gets generous virtual time; the harness itself flags a deal that takes too long.
  StopSignals signals;
  const size_t target = sim.Deals().size() + static_cast<size_t>(o.deals);
  const bool ran =
      sim.RunUntil([&] { return sim.Deals().size() >= target || StopSignals::Requested(); },
                   static_cast<double>(o.deals) * 300.0 + 60.0);
  const bool interrupted = StopSignals::Requested();
  const bool played = ran && !interrupted;
  if (!played)
    sim.Finish();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  const sim::SimTotals& t = sim.Totals();
  std::cout << sim::FullFlowSummaryLine(t, sim.Time(), wall, interrupted) << '\n';
  std::cout.flush();
  if (!played)
    std::cerr << "error: only " << t.deals << " of " << o.deals << " deals were played\n";
  return played && t.conserved && t.divergences + t.refused == 0 && t.stalls == 0 ? 0 : 1;
}

const bool registered = RegisterCommand({
    "sim",
    "Play deals at a table of bot phones on a virtual clock and check the books after each",
    [](CLI::App& sub, int& exitCode) {
      auto o = std::make_shared<SimCommandOptions>();
      sub.add_option("--seats", o->seats, "Players at the table (2 to 6)")
          ->required()
          ->check(CLI::Range(2, 6));
      sub.add_option("--deals", o->deals, "Deals to play")
          ->required()
          ->check(CLI::Range(int64_t{1}, int64_t{100000000}));
      sub.add_option("--stake", o->stake, "Table stake S (default 10)")
          ->check(CLI::Range(1, 10000000));
      sub.add_option("--chips", o->chips, "Every player's starting balance (default 100000)")
          ->check(CLI::Range(0, 2000000000));
      sub.add_option("--seed", o->seed, "Seed of everything random (default 1)")
          ->check(platform::cli::WholeNumber<uint64_t>());
      sub.add_option("--latency-ms", o->latencyMs, "Link latency each way, ms (default 0)")
          ->check(CLI::Range(0.0, 10000.0));
      sub.add_option("--jitter-ms", o->jitterMs, "Extra random delay per message, ms (default 0)")
          ->check(CLI::Range(0.0, 10000.0));
      sub.add_option("--depart-rate", o->departRate,
                     "Chance per player and deal of leaving at a random moment (default 0)")
          ->check(CLI::Range(0.0, 1.0));
      sub.add_flag(
          "--full-flow", o->fullFlow,
          "Every phone signs in against an in-process sandbox, picks its stake on the main menu "
          "and finds its table through matchmaking; the books are checked against the sandbox");
      sub.add_flag("--private", o->privateTable,
                   "The table is private: the room service deals, each phone gets only its own "
                   "cards, and every phone checks every deal once its seeds are revealed");
      sub.add_option("--relay", o->relay,
                     "Play the full flow with every phone on its own connection to this room "
                     "relay (ws://HOST:PORT), in real time")
          ->excludes("--latency-ms")
          ->excludes("--jitter-ms");
      sub.add_option("--drop-rate", o->dropRate,
                     "With --relay: chance per phone and second that its link drops, its socket "
                     "closed under it or its traffic held (default 0)")
          ->check(CLI::Range(0.0, 1.0))
          ->needs("--relay");
      sub.add_option("--drop-seconds", o->dropSeconds,
                     "With --drop-rate: the longest a dropped link stays down, in seconds")
          ->check(CLI::Range(0.0, 60.0))
          ->needs("--drop-rate");
      sub.add_option("--stall-seconds", o->stallSeconds,
                     "Full flow: report a table that closes no deal for this long (its clock), "
                     "with what each of its phones waits on, as one JSON line; 0: never "
                     "(default 60)")
          ->check(CLI::Range(0.0, 86400.0));
      sub.callback([o, &exitCode] {
        if (!o->relay.empty()) {
          std::string why;
          if (!scenes::IsRelayUrl(o->relay, &why)) {
            std::cerr << "error: --relay: " << why << '\n';
            exitCode = 2;
            return;
          }
          o->fullFlow = true;
        }
        if (static_cast<int64_t>(o->chips) < 2 * static_cast<int64_t>(o->stake)) {
          std::cerr << "error: --chips " << o->chips << " does not cover the entry stake of "
                    << 2 * static_cast<int64_t>(o->stake) << " (twice --stake)\n";
          exitCode = 2;
          return;
        }
        if (std::string why; !o->relay.empty() && !RelayAnswers(o->relay, why)) {
          std::cerr << "error: --relay " << o->relay << ": no relay answers there: " << why << '\n';
          exitCode = 1;
          return;
        }
        exitCode = o->fullFlow ? RunFullFlowSim(*o) : RunSim(*o);
      });
    },
});

}  // namespace
}  // namespace app
