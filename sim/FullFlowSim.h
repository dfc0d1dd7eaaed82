#pragma once

#include "platform/net/relay/RelayTransport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bots/AppBot.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"
#include "platform/net/LoopbackHub.h"
#include "sim/TableSim.h"
#include "sim/TapTransport.h"

namespace sandbox {
class SandboxService;
}

namespace sim {

struct FullFlowOptions {
  uint64_t seed = 1;
  double latency = 0.0;  // seconds, each way, on every device's link
  double jitter = 0.0;
  double httpLatency = 0.05;
  double frameStep = 1.0 / 30.0;
  // The sandbox's database; empty: a temporary folder that goes with the simulation.
  std::filesystem::path dbPath;
  bots::TablePolicy policy{};
  double dealTimeLimit = 240.0;  // a deal still open this long after its cards stalls
  // Chance per player and deal of going at a random moment of it: the back key, a switch of
  // table, the app killed (the phone comes back later as a fresh start of the same account),
  // or the link lost (the app finds its way back by itself).
  double departRate = 0.0;
  // Every phone's stake buttons make and find private tables, dealt by the room service.
  bool privateTables = false;
  // On a relay: chance per phone and second that its link drops (its socket closed under it or
  // its traffic held), for up to dropSeconds before the phone may get it back.
  double dropRate = 0.0;
  double dropSeconds = 0.0;
  // Set: the demo account's phone is a person's. It gets no AppBot, and this is called once its
  // device is wired and its scenes registered, before its first frame (to put it in a window).
  std::function<void(platform::Device&)> humanDemo;
  // A room relay: every phone gets its own connection to it instead of a loopback link. The
  // network then answers in wall time, so the run is paced to it: the shared clock keeps its
  // fixed frame step and never runs ahead of the wall clock; frames that ran late are caught up,
  // and a longer stall is written off rather than followed by a burst of frames.
  std::string relayUrl;
  // A backend outside the process (a running sandbox or the operator's): the phones speak HTTP
  // to it, accounts are the ones it already holds, and the books are not checked here (only
  // the backend sees every account's balance). Empty: a sandbox service in process.
  std::string apiBaseUrl;
  // The phones draw from the cryptographic source instead of the seed: a phone that becomes a
  // table's host shuffles the deck, and at a table where real players may sit its cards must
  // not follow from a seed anybody can read on the command line.
  bool cryptoRandom = false;
  // A table with phones of this process at it that has closed no deal for this long (seconds
  // of the run's clock) is reported once, with what each of its devices waits on; 0: never.
  double stallReportSeconds = 60.0;
};

// Phones that go through the whole app against the sandbox backend: each one is wired as the
// app wires a phone, starts on the sign-in screen and is played by an AppBot through its own
// screens; the sandbox's service object answers their HTTP in process, and the loopback hub
// carries their tables. The harness watches the protocol to keep a book of every deal at every
// table, checks that the devices of a table agree on it, and at the end that the sandbox's
// balances and house cuts account for every chip the accounts started with.
class FullFlowSim final : private sim::TapObserver {
 public:
  struct Player {
    int index = 0;
    std::string name, phone, password;
    int32_t chips = 0;  // the account's starting balance
    platform::Device* device = nullptr;
    bots::AppBot* bot = nullptr;  // null on a person's phone
    std::string room;             // the room the device is in, as last seen
    int32_t seat = 0;             // the seat id of its latest seat
    bool host = false;            // the room service's master client of its room, as last seen
    // What the phone is started with again after it was killed.
    int32_t stake = 0;
    bots::TablePolicy policy{};
    int generation = 0;  // starts of the app so far, less one
    double departAt = -1;
    double restartAt = -1;
    double rejoinAt = -1;    // back on the main menu by the back key: looks for a table again
    double aloneSince = -1;  // alone at its table since then (it goes back to its own stake)
    sim::TapTransport* tap = nullptr;
  };
  // A deal as recorded, with the table it was played at.
  struct Deal {
    std::string room;
    int32_t stake = 0;
    sim::DealRecord record;
  };

  explicit FullFlowSim(FullFlowOptions options);
  ~FullFlowSim() override;
  FullFlowSim(const FullFlowSim&) = delete;
  FullFlowSim& operator=(const FullFlowSim&) = delete;

  // False with `error` set when the sandbox cannot be opened.
  bool Ok(std::string* error = nullptr) const;
  // The sandbox's seeded demo account, signed in like anyone else.
  Player& AddDemoPlayer(int32_t stake);
  // A new account on the sandbox and a phone for it, on its sign-in screen.
  // `policy` replaces the options' table policy for this one bot.
  Player& AddPlayer(const std::string& name, int32_t chips, int32_t stake,
                    std::optional<bots::TablePolicy> policy = std::nullopt);

  // A phone for an account the backend already holds (the only kind a backend outside the
  // process offers).
  Player& AddAccount(const std::string& name, const std::string& phone, const std::string& password,
                     int32_t stake);

  // True when the phones talk to a backend outside the process.
  bool External() const { return !options_.apiBaseUrl.empty(); }
  // True when the run is paced to the wall clock.
  bool RealTime() const { return !options_.relayUrl.empty() || External(); }

  void Step();
  void Run(double seconds);
  bool RunUntil(const std::function<bool()>& done, double maxSeconds);
  // Until `count` more deals have ended (been paid, or closed without a payout) at any table.
  bool RunDeals(int64_t count, double maxSeconds);
  int64_t DealsEnded() const;
  // The deals of DealsEnded that a seat of this process's players was dealt into. A deal under
  // way when a player sat down, or one dealt before it came, was not its deal: counting those
  // would put two players at one table at different counts, and the first to reach a count
  // would leave the other alone at a table that can never deal again.
  int64_t DealsPlayed() const;
  // Every player at a table asks to leave right after its table's next payout (or at once when
  // no deal is under way), and the run continues until every phone is back on the main menu
  // with its balance written and every deal closed; then the books are checked.
  bool WindDown(double maxSeconds = 120);
  // Every player leaves its table now, mid-deal or not (a departure, as when a person walks
  // away), and the run continues until every phone is on the main menu with its balance
  // written, or `maxSeconds` pass. A deal already paid is then closed and told.
  bool LeaveAll(double maxSeconds);

  double Time() const { return group_.Time(); }
  Player& At(int index) { return *players_.at(index); }
  const std::vector<std::unique_ptr<Player>>& Players() const { return players_; }
  const std::vector<Deal>& Deals() const { return deals_; }
  const sim::SimTotals& Totals() const { return totals_; }
  // Adds up what every phone's relay transport made of the dropped links, those gone included.
  void CollectDrops();
  // The random departures so far by kind: "back", "switch", "killed", "link lost".
  const std::map<std::string, int>& DepartureKinds() const { return departureKinds_; }
  sandbox::SandboxService& Sandbox() { return *service_; }
  std::optional<int64_t> SandboxBalance(const Player& player);
  // Seats of the player's table on its device, by seat id, with their chips.
  std::map<int32_t, int64_t> SeatChips(const Player& player);
  // Who sits in seat `seat` (the latest holder), or null.
  const Player* PlayerOfSeat(int32_t seat) const;

  // Told each deal once it has been closed and checked, each player who sits down, and each
  // time a bot changes stage.
  std::function<void(const Deal&)> onDeal;
  std::function<void(const Player&, const std::string& room, int32_t stake)> onSeated;
  std::function<void(const Player&, bots::AppBot::Stage)> onStage;
  // Told when a phone becomes the host (master client) of its room.
  std::function<void(const Player&, const std::string& room)> onHost;
  // Told one JSON line for a table that has closed no deal for stallReportSeconds.
  std::function<void(const std::string& line)> onStallReport;

  // Checks the books now: the sandbox's balances, its house cuts and the chips lost with
  // departed winners against what the accounts started with.
  void CheckConservation();

 private:
  struct Table {
    std::optional<sim::DealRecord> open;
    bool startPending = false;
    int32_t stake = 0;
    std::map<int32_t, int32_t> seatOfActor;
    std::vector<std::pair<int, std::map<int32_t, int64_t>>> snapshots;  // player -> chips
    std::vector<std::pair<int, int64_t>> pots;                          // player -> pot shown
    std::set<int32_t> gone;  // actors that have left the room
    // Actors of this process's phones that have sent calls in the room. A call that arrives
    // after its sender has left was still booked when it was sent.
    std::set<int32_t> localSenders;
    // Stakes (seat, amount) sent after the deal's start but booked before its first card: a
    // phone of this process that hears the start from another process answers it before the
    // cards queued behind the start reach the book.
    std::vector<std::pair<int32_t, int32_t>> early;
    // Since when the table has closed no deal (its last close, or when it was first seen), and
    // whether that stretch has been reported.
    double quietSince = -1;
    bool stallReported = false;
  };

  void Sent(int player, const platform::net::RemoteCall& call) override;
  void Created(int player, const platform::net::NetworkCreation& creation) override;
  void Arrived(int player, const platform::net::ServiceMessage& message) override;
  // Keeps the book of a call one of the phones sent, or (for a sender in another process) one
  // that the room's observing phone received.
  void Book(int player, const platform::net::RemoteCall& call);
  // Whether a phone of this process is the actor `actor` in `room`.
  bool IsLocalActor(const std::string& room, int32_t actor);
  // The phone of this process that books calls from other processes for `room`: the first one
  // in it.
  int ObserverOf(const std::string& room);
  Player& AddAccountPlayer(const std::string& name, const std::string& phone,
                           const std::string& password, int32_t chips, int32_t stake,
                           const bots::TablePolicy& policy, bool human = false);
  // A phone for the player's account, on its sign-in screen: its first, or a fresh start after
  // its app was killed.
  void StartPhone(Player& p, bool human);
  // The departures of a deal that has just been dealt at `room`, and carrying them out.
  void ScheduleDepartures(const std::string& room);
  void Depart(Player& p);
  double Uniform();
  std::string RoomOf(int player);
  void Snapshot(Table& table, int player);
  void OpenDeal(const std::string& room, Table& table);
  void CloseDeal(const std::string& room, Table& table);
  void Watch();
  // The stall line for a table: its open deal as booked, and each of its devices' view.
  std::string StallReport(const std::string& room, const Table& table);
  // Every phone is on the main menu (or gone, or never signed in) with no balance write open.
  bool Settled() const;
  double CutsTotal();
  void NoteUnpaidWin(const platform::http::HttpRequest& request,
                     const platform::http::HttpResponse& answer);

  FullFlowOptions options_;
  std::filesystem::path tempDir_;
  std::string openError_;
  double cutsBefore_ = 0;
  int64_t unpaidFiled_ = 0;  // unpaid wins the hosts filed, stored or answered 404
  int unpaidNotStored_ = 0;  // of them, answered 404 by a sandbox without the record
  std::unique_ptr<sandbox::SandboxService> service_;
  std::vector<std::unique_ptr<Player>> players_;
  std::map<std::string, Table> tables_;
  std::vector<Deal> deals_;
  std::map<int, bots::AppBot::Stage> stages_;
  sim::SimTotals totals_;
  // Dropped-link figures of transports that have gone (a killed app, a replaced link).
  platform::net::RelayResumeStats retiredDrops_;
  void RetireDrops(Player& p);
  void MaybeDrop(Player& p);
  bool windingDown_ = false;
  uint64_t rng_ = 0;
  std::map<std::string, int> departureKinds_;
  std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now();
  platform::DeviceGroup group_;
  platform::net::LoopbackHub hub_;
};

// A whole run as the command line asks for it: `players` phones (the first the sandbox's demo
// account when `withDemo`), each at a table of `stake`, `deals` deals, then every phone back
// to the main menu and the books checked. Writes one JSON line per deal (or, with
// `transcript`, a readable account of the tables) and the summary line last to `out`,
// progress and faults to `err`; gives the exit status (0 only when every deal was played,
// every chip is accounted for and the devices agreed).
struct FullFlowRun {
  int players = 2;
  bool withDemo = false;
  int64_t deals = 10;
  int32_t stake = 10;
  int32_t chips = 100000;  // each bot account's starting balance
  FullFlowOptions options{};
  bool transcript = false;
  // Set: plays in place of the `deals` deals, stepping the simulation itself for as long as it
  // likes (while a person plays in a window); the wind-down and the checks follow as usual.
  std::function<void(FullFlowSim&)> drive;
  // Polled while deals are played: once it holds, the run stops where it is, winds down for a
  // short while and reports what it has (exit status 1).
  std::function<bool()> interrupted;
};
int RunFullFlow(const FullFlowRun& run, std::ostream& out, std::ostream& err);

// One JSON line for a deal: the simulation's deal line with the table it was played at.
// The simulation's line for one deal (hands, pot, cut, payout, winner, chips).
std::string SimDealLine(const sim::DealRecord& d);
std::string FullFlowDealLine(const FullFlowSim::Deal& deal);
// The summary line, the same as the table simulation's; an interrupted run says so.
std::string FullFlowSummaryLine(const sim::SimTotals& totals, double virtualSeconds,
                                double wallSeconds, bool interrupted = false);

}  // namespace sim
