/*
 * Runs whole phones, bots or one person's device, from sign-in to the table against a sandbox in
 * this process or a backend outside, and keeps books on each deal they play. Every phone's room
 * traffic passes a tap that reports to this class: Sent and Arrived feed Book, which opens, fills
 * and closes one deal record per room. Step advances the devices and then runs Watch, which drives
 * restarts, departures, stalls and late closings. WindDown sends the phones home, closes what is
 * open and compares the chips at the start with balances, cuts and unpaid pots. RunFullFlow ties
 * these together and prints the results.
 */
#include "sim/FullFlowSim.h"

#include <stdlib.h>
#include <optional>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>

#include "cards/CardRank.h"
#include "cards/CardSuit.h"
#include "cards/DealRecord.h"
#include "lobby/Launcher.h"
#include "lobby/RoomManager.h"
#include "lobby/SceneFlow.h"
#include "platform/contract/UnpaidWin.h"
#include "platform/engine/Device.h"
#include "platform/engine/StepUntil.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "platform/store/SettingsStore.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "scenes/MainMenuScene.h"
#include "scenes/MatchmakingScene.h"
#include "scenes/PhoneSetup.h"
#include "servers/sandbox/SandboxHttpAdapter.h"
#include "servers/sandbox/SandboxService.h"
#include "servers/sandbox/SqliteDb.h"
#include "sim/DealBook.h"
#include "table/CardFillController.h"
#include "table/CardTurnManager.h"
#include "table/Handshake.h"
#include "table/PlayerController.h"
#include "table/PotKeeper.h"
#include "table/WaitingRoom.h"
#include "table/WiningPanel.h"
#include "wallet/BalanceUpdate.h"

namespace sim {
namespace {

namespace net = platform::net;
namespace paths = scenes::GamePaths;

// The demo account the sandbox seeds, and the backend address the phones are given (the
// in-process client hands every request to the sandbox whatever the host).
constexpr const char* kDemoPhone = "01700000000";
constexpr const char* kDemoPassword = "demo1234";
constexpr const char* kApiBase = "http://127.0.0.1";
// Once a deal's result is shown, the restart has run its course well within this time.
constexpr double kRestartSeconds = 8.0;
// A result whose payout has not come is waited on this long: a host away for its whole window
// pays when it is back.
constexpr double kUnpaidCloseSeconds = kRestartSeconds + platform::net::kRelayResumeWindow + 5.0;
// Between one player's arrival and the next.
constexpr double kArrivalSeconds = 4.0;
// An interrupted run lets its tables end their deals and its phones leave for this long (of its
// clock) before it reports, so the books it gives are as near settled as a quick stop allows.
constexpr double kInterruptWindDown = 30.0;

using sim::IntArg;
using sim::StrArg;

// Reads a seat or actor number sent as text. Empty text, anything but digits, or more than nine
// characters gives 0, which the books use for nobody: "1001" gives 1001, "-5" gives 0. Nine digits
// reach at most 999999999, so the sum cannot overflow an int32_t.
int32_t ParseId(const std::string& text) {
  if (text.empty() || text.size() > 9)
    return 0;
  int32_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9')
      return 0;
    v = v * 10 + (ch - '0');
  }
  return v;
}

// Returns an empty path on failure, which the constructor turns into its error text. mkdtemp
// writes the chosen name over the X's in place, so the pattern has to be a writable string and
// holds the result afterwards.
std::filesystem::path MakeTemporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec)
    base = "/tmp";
  std::string pattern = (base / "threecard-flow-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern;
}

}  // namespace

// The hub runs on the group's clock and both read options_, so the members have to be declared in
// the order options_, group_, hub_. With an external backend service_ stays null, and the other
// methods take that as the sign that there are no balances to look at.
FullFlowSim::FullFlowSim(FullFlowOptions options)
    : options_(std::move(options)),
      group_(options_.frameStep),
      hub_(*group_.SharedClock(), options_.seed) {
  // The added constant gives a non-zero starting state for seed 0 as well.
  rng_ = options_.seed * 0x2545F4914F6CDD1Dull + 0x5851F42D4C957F2Dull;
  if (External())
    return;
  std::filesystem::path db = options_.dbPath;
  if (db.empty()) {
    tempDir_ = MakeTemporaryFolder();
    if (tempDir_.empty()) {
      openError_ = "cannot make a temporary folder for the sandbox's database";
      return;
    }
    db = tempDir_ / "sandbox.db";
  }
  // Written back because CutsTotal opens the same file again by this path, also when it lies in
  // the temporary folder.
  options_.dbPath = db;
  sandbox::SandboxService::Options o;
  o.dbPath = db.string();
  // Sign-ins here are bots on one machine; the slowest hash would only slow the run down.
  o.cost = sandbox::PasswordHasher::Minimum();
  o.log = [](const std::string&) {};
  service_ = sandbox::SandboxService::Open(std::move(o), openError_);
  // A kept database may hold the cuts of earlier runs; only this run's count.
  if (service_)
    cutsBefore_ = CutsTotal();
}

FullFlowSim::~FullFlowSim() {
  // Devices go first: their last words still reach this observer while it is whole.
  for (auto& p : players_)
    if (p->device)
      group_.Remove(*p->device);
  // After the devices, whose in-process HTTP clients call into the service, and before the folder
  // is removed, so the database is closed when its file goes.
  service_.reset();
  if (!tempDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
  }
}

// Also hands out an error when the result is true: the Add methods leave a seeding failure in
// openError_ while the service itself is open, so RunFullFlow checks the text as well as the
// result.
bool FullFlowSim::Ok(std::string* error) const {
  if (error)
    *error = openError_;
  return service_ != nullptr || External();
}

FullFlowSim::Player& FullFlowSim::AddAccount(const std::string& name, const std::string& phone,
                                             const std::string& password, int32_t stake) {
  // A chip count of -1 makes AddAccountPlayer ask the sandbox for the account's balance.
  return AddAccountPlayer(name, phone, password, -1, stake, options_.policy);
}

// A failed seeding does not keep the player out: the phone is started all the same, and the
// failure is left in openError_ for Ok to pass on. Without a sandbox the starting chips are booked
// as 0.
FullFlowSim::Player& FullFlowSim::AddDemoPlayer(int32_t stake) {
  if (!service_) {
    openError_ = "no sandbox in this process to seed the demo account in";
    return AddAccountPlayer("Demo Player", kDemoPhone, kDemoPassword, 0, stake, options_.policy);
  }
  const auto seeded = service_->SeedDemo(kDemoPhone, kDemoPassword);
  if (!seeded.ok)
    openError_ = seeded.message;
  return AddAccountPlayer("Demo Player", kDemoPhone, kDemoPassword, -1, stake, options_.policy,
                          static_cast<bool>(options_.humanDemo));
}

// Derives the account from the number of players so far, before this one is added: the third
// player gets phone 01710000003, password bot-pass-3 and an address starting with bot3. Phone
// numbers have eleven characters, so they fit the buffer with their end mark.
FullFlowSim::Player& FullFlowSim::AddPlayer(const std::string& name, int32_t chips, int32_t stake,
                                            std::optional<bots::TablePolicy> policy) {
  char phone[16];
  std::snprintf(phone, sizeof phone, "0171%07d", static_cast<int>(players_.size()) + 1);
  const std::string password = "bot-pass-" + std::to_string(players_.size() + 1);
  if (!service_) {
    openError_ = "no sandbox in this process to open accounts in";
    return AddAccountPlayer(name, phone, password, 0, stake, policy.value_or(options_.policy));
  }
  // An account already in a kept database stays as it is.
  service_->CreateUser(
      {name, "bot" + std::to_string(players_.size() + 1) + "@example.com", phone, password, chips});
  // The balance is read back rather than taken from chips, since an account kept from an earlier
  // run may hold another amount.
  return AddAccountPlayer(name, phone, password, -1, stake, policy.value_or(options_.policy));
}

// Registers the player first and starts its phone second, because the tap's callbacks find the
// player by its index in players_. Each Player sits in its own allocation: the vector may grow,
// but references to it, such as the one StartPhone's transport wrapper captures, stay valid.
FullFlowSim::Player& FullFlowSim::AddAccountPlayer(const std::string& name,
                                                   const std::string& phone,
                                                   const std::string& password, int32_t chips,
                                                   int32_t stake, const bots::TablePolicy& policy,
                                                   bool human) {
  auto owned = std::make_unique<Player>();
  Player& p = *owned;
  p.index = static_cast<int>(players_.size());
  p.name = name;
  p.phone = phone;
  p.password = password;
  p.chips = chips >= 0 ? chips
            : service_ ? static_cast<int32_t>(service_->Balance(phone).value_or(0))
                       : 0;
  // The baseline of CheckConservation. A restarted phone goes through StartPhone alone, so its
  // chips are not added a second time.
  totals_.initial += p.chips;
  p.stake = stake;
  p.policy = policy;
  players_.push_back(std::move(owned));
  StartPhone(p, human);
  return p;
}

// Builds a device for the player, wires its HTTP and room transport, and loads the sign-in scene.
// It runs at the first start and again after a kill, when generation has gone up and gives the
// device a new name ("Bot 1 (start 2)") and new random seeds.
void FullFlowSim::StartPhone(Player& p, bool human) {
  const std::string name =
      p.generation == 0 ? p.name : p.name + " (start " + std::to_string(p.generation + 1) + ")";
  // Keeps the seeds of players and restarts apart while a run can still be repeated: run seed 1,
  // index 2 gives 1002 at first and 1001005 after one restart.
  const uint64_t seed = options_.seed * 1000 + static_cast<uint64_t>(p.index) +
                        static_cast<uint64_t>(p.generation) * 1000003;
  platform::Device& d = options_.cryptoRandom
                            ? group_.Add(name, std::make_unique<platform::CryptoRandom>())
                            : group_.Add(name, seed);
  p.device = &d;
  scenes::PhoneWiring wiring;
  if (service_) {
    // Unpaid-win records are kept as the hosts filed them: a sandbox without the record answers
    // 404, and the pot is then on the host's log (and in these books) only.
    auto handler = sandbox::SandboxHttpAdapter::Handler(*service_);
    wiring.http = std::make_shared<platform::http::InProcessHttpClient>(
        d.GetClock(),
        [this, handler](const platform::http::HttpRequest& request) {
          auto answer = handler(request);
          NoteUnpaidWin(request, answer);
          return answer;
        },
        options_.httpLatency);
    wiring.apiBaseUrl = kApiBase;
  } else {
    wiring.http = std::make_shared<platform::http::CurlHttpClient>();
    wiring.apiBaseUrl = options_.apiBaseUrl;
  }
  if (options_.relayUrl.empty())
    wiring.transport = hub_.CreateLink({options_.latency, options_.latency, options_.jitter});
  else
    wiring.relayUrl = options_.relayUrl;
  // Puts a tap between the phone and its transport, tagged with the player's index, so Sent,
  // Arrived and Created know whose traffic they see. The tap is handed to the device; p.tap is a
  // plain pointer for cutting the link and reading the relay's counters.
  wiring.wrapTransport = [this, &p](std::unique_ptr<net::RoomTransport> inner) {
    auto tap = std::make_unique<sim::TapTransport>(std::move(inner),
                                                   static_cast<sim::TapObserver&>(*this), p.index);
    p.tap = tap.get();
    return tap;
  };
  scenes::SetUpPhone(d, std::move(wiring));
  // A phone without a picked avatar picks the one of its number, as a person does on the
  // profile screen, so the seats at a table look different.
  if (auto* settings = d.GetServices().Get<platform::store::SettingsStore>();
      settings && settings->GetInt("selectedAvatar", -1) < 0)
    settings->SetInt("selectedAvatar", p.index % 8);
  if (options_.privateTables)
    if (auto* settings = d.GetServices().Get<platform::store::SettingsStore>())
      settings->SetInt(lobby::Launcher::kPrivateTablesSetting, 1);
  // A person's phone gets no bot, so p.bot stays null. The code that schedules departures, sends
  // phones home or reports stages tests for that.
  if (human) {
    options_.humanDemo(d);
    d.Scenes().LoadScene(lobby::scene::kSignIn);
    return;
  }
  bots::AppBotPlan plan;
  plan.phone = p.phone;
  plan.password = p.password;
  plan.stake = p.stake;
  plan.policy = p.policy;
  p.bot = &d.CreateObject("Bot").AddComponent<bots::AppBot>(
      plan, options_.seed * 7919 + static_cast<uint64_t>(p.index) * 31 + 1 +
                static_cast<uint64_t>(p.generation) * 104729);
  // Noted now, so that Watch reports changes from this stage and not the stage itself.
  stages_[p.index] = p.bot->GetStage();
  d.Scenes().LoadScene(lobby::scene::kSignIn);
}

// Returns a number from 0 up to but not including 1. All draws share rng_, so adding a draw or
// changing their order changes every later decision of a run with the same seed.
double FullFlowSim::Uniform() {
  // splitmix64: the departures follow from the seed and nothing else.
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Dropping 11 of 64 bits leaves 53, as many as a double holds exactly, so the division cannot
  // round up to 1.
  return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53);
}

// Called as a deal opens: each bot in the room without a departure pending leaves with probability
// departRate, at a moment within the next 15 seconds. With a rate of 0.1 and five bots, one
// departs every second deal on average. Watch carries it out, and drops it if the bot is no longer
// at a table by then.
void FullFlowSim::ScheduleDepartures(const std::string& room) {
  if (options_.departRate <= 0 || windingDown_)
    return;
  for (auto& p : players_)
    if (p->device && p->bot && p->room == room && p->departAt < 0 &&
        Uniform() < options_.departRate)
      p->departAt = Time() + Uniform() * 15.0;
}

// Picks one of four ways to leave with a single draw, a quarter each. On return p.device may be
// null, so Watch has to test it before going on with the player.
void FullFlowSim::Depart(Player& p) {
  ++totals_.departures;
  if (p.host)
    ++totals_.hostDepartures;
  const double pick = Uniform();
  if (pick < 0.25) {
    // The back key, mid-deal or not; the person looks for a table again a little later.
    ++departureKinds_["back"];
    p.device->GetInput().PressKey(platform::KeyCode::Escape);
    // Between 3 and 8 seconds from now; Watch then sends the bot back to a table of its own stake.
    p.rejoinAt = Time() + 3.0 + Uniform() * 5.0;
  } else if (pick < 0.5) {
    // Another table: the next stake up that the account covers well, else the lowest.
    const int64_t balance =
        service_ ? service_->Balance(p.phone).value_or(p.chips) : static_cast<int64_t>(p.chips);
    // Takes the first stake in the list above the present one that the balance covers eight times:
    // 900 chips are enough for a stake of 100 (800 needed) but not for 200 (1600). If none fits,
    // the list's first stake is kept.
    int32_t stake = lobby::scene::kTableStakes.front();
    for (int32_t s : lobby::scene::kTableStakes)
      if (s > p.bot->Stake() && balance >= 8 * static_cast<int64_t>(s)) {
        stake = s;
        break;
      }
    ++departureKinds_["switch"];
    p.bot->SwitchTable(stake);
  } else if (pick < 0.75) {
    ++departureKinds_["killed"];
    // Killed: no more of anything from this device. The person starts the app again later.
    RetireDrops(p);
    group_.Remove(*p.device);
    p.device = nullptr;
    p.bot = nullptr;
    p.tap = nullptr;
    p.host = false;
    p.room.clear();
    ++p.generation;
    // Between 2 and 8 seconds from now. Watch starts the phone again then, unless the run is
    // winding down.
    p.restartAt = Time() + 2.0 + Uniform() * 6.0;
  } else if (p.tap) {
    // The link drops; the device is left to notice and find its way back.
    ++departureKinds_["link lost"];
    RetireDrops(p);
    // The old link's counters are put aside first, because the tap is given a new transport here
    // and a later reading would see that one's. The replacement is of the same kind the phone
    // started with, loopback or relay.
    p.tap->Cut(options_.relayUrl.empty()
                   ? hub_.CreateLink({options_.latency, options_.latency, options_.jitter})
                   : scenes::MakeRelayTransport(*p.device, options_.relayUrl));
    // A fallback: Watch acts on it just when the bot is idle or still at a table without being in
    // a room, so a phone that has found its way back is left alone.
    p.rejoinAt = Time() + 5.0 + Uniform() * 5.0;
  }
}

std::optional<int64_t> FullFlowSim::SandboxBalance(const Player& player) {
  if (!service_)
    return std::nullopt;
  return service_->Balance(player.phone);
}

// The chips each seat holds as this one device shows them, by seat number. CloseDeal compares
// these maps between devices; without a device the map is empty.
std::map<int32_t, int64_t> FullFlowSim::SeatChips(const Player& player) {
  std::map<int32_t, int64_t> out;
  if (!player.device)
    return out;
  for (auto* seat : scenes::Seats(*player.device))
    out[seat->SeatId()] = seat->myChips;
  return out;
}

// Seat 0 stands for no seat and finds nobody, although players who have not sat down carry it. A
// player keeps its last seat number after leaving, so a departed winner can still be named.
const FullFlowSim::Player* FullFlowSim::PlayerOfSeat(int32_t seat) const {
  for (const auto& p : players_)
    if (p->seat == seat && seat != 0)
      return p.get();
  return nullptr;
}

// Asks the device directly and is current at any moment, while Player::room is refreshed once a
// frame by Watch. The result is empty without a device or outside a room.
std::string FullFlowSim::RoomOf(int player) {
  platform::Device* d = players_.at(player)->device;
  auto* n = d ? net::NetworkService::Of(*d) : nullptr;
  return n && n->InRoom() ? n->RoomName() : std::string();
}

// Moves all devices one frame on, then lets Watch look at the outcome. In real time it also sleeps
// until the wall clock reaches the simulated time.
void FullFlowSim::Step() {
  group_.Step();
  Watch();
  if (RealTime()) {
    // Frames that ran late are caught up by the next ones, so timers keep wall time; a stall
    // longer than a few frames is written off instead, so no burst of frames follows it.
    constexpr std::chrono::milliseconds kMaxLag{250};
    const auto due = wallStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(Time()));
    const auto now = std::chrono::steady_clock::now();
    // With a lag of 400 ms the start is moved by 400 ms and the run goes on from now. With 100 ms
    // the start stays, sleep_until returns at once, and the following frames make up the delay.
    if (now > due + kMaxLag)
      wallStart_ += now - due;
    else
      std::this_thread::sleep_until(due);
  }
}

void FullFlowSim::Run(double seconds) {
  const double until = Time() + seconds;
  // The small margin keeps rounding in the summed frame times from adding one frame too many.
  while (Time() + 1e-9 < until)
    Step();
}

bool FullFlowSim::RunUntil(const std::function<bool()>& done, double maxSeconds) {
  return platform::StepUntil(*this, done, maxSeconds);
}

// Counts closed deals and those already paid but still open. Closing moves a paid deal from one
// group to the other, so the number does not jump; a deal without a payout counts once it is
// closed.
int64_t FullFlowSim::DealsEnded() const {
  int64_t ended = static_cast<int64_t>(deals_.size());
  for (const auto& [room, table] : tables_)
    if (table.open && table.open->payouts > 0)
      ++ended;
  return ended;
}

// Counts like DealsEnded, but just the deals in which a seat of this process was dealt cards. At a
// table shared with other processes the books also hold deals these players sat out.
int64_t FullFlowSim::DealsPlayed() const {
  auto dealtIn = [&](const sim::DealRecord& d) {
    for (const auto& p : players_)
      if (p->seat != 0 && std::find(d.seats.begin(), d.seats.end(), p->seat) != d.seats.end())
        return true;
    return false;
  };
  int64_t played = 0;
  for (const auto& deal : deals_)
    played += dealtIn(deal.record) ? 1 : 0;
  for (const auto& [room, table] : tables_)
    if (table.open && table.open->payouts > 0 && dealtIn(*table.open))
      ++played;
  return played;
}

bool FullFlowSim::RunDeals(int64_t count, double maxSeconds) {
  const int64_t target = DealsEnded() + count;
  return RunUntil([&] { return DealsEnded() >= target; }, maxSeconds);
}

// The flag comes first: from then on Watch sends bots home between deals and starts no phones, and
// new departures and link drops stop. Deals still open after the extra seconds are closed by hand,
// and conservation is checked last, because closing can add to the abandoned pots. Returns whether
// all phones were home in time.
bool FullFlowSim::WindDown(double maxSeconds) {
  windingDown_ = true;
  const bool done = RunUntil([&] { return Settled(); }, maxSeconds);
  // The last house-cut reports and deal closings.
  Run(kRestartSeconds + 1);
  for (auto& [room, table] : tables_)
    if (table.open)
      CloseDeal(room, table);
  CheckConservation();
  return done;
}

// True when no phone is busy: a removed phone counts as done, a person's phone as idle, and a bot
// has to be idle, broke or failed. A balance write still under way also holds it up, since the
// books would otherwise be compared before the sandbox has the last amounts.
bool FullFlowSim::Settled() const {
  for (const auto& p : players_) {
    if (!p->device)
      continue;
    const auto stage = p->bot ? p->bot->GetStage() : bots::AppBot::Stage::Idle;
    if (stage != bots::AppBot::Stage::Idle && stage != bots::AppBot::Stage::Broke &&
        stage != bots::AppBot::Stage::Failed)
      return false;
    auto* writer = wallet::BalanceUpdate::Instance.Get(*p->device);
    if (writer && writer->Busy())
      return false;
  }
  return true;
}

// Sends the phones home without the winding-down flag, so the run can go on afterwards. The bots
// are asked again each frame, whether or not a deal is in play, until Settled agrees. At the
// deadline it returns false and closes nothing.
bool FullFlowSim::LeaveAll(double maxSeconds) {
  const double deadline = Time() + maxSeconds;
  while (!Settled()) {
    if (Time() >= deadline)
      return false;
    for (auto& p : players_)
      if (p->device && p->bot && p->bot->GetStage() != bots::AppBot::Stage::Idle &&
          p->bot->GetStage() != bots::AppBot::Stage::Broke &&
          p->bot->GetStage() != bots::AppBot::Stage::Failed)
        p->bot->LeaveTable();
    Step();
  }
  // A deal already paid is over for the books; one still being played goes on without these
  // phones (at a table of other processes' phones) and is theirs to book.
  for (auto& [room, table] : tables_)
    if (table.open && table.open->payouts > 0)
      CloseDeal(room, table);
  return true;
}

// Runs once a frame after the devices. Players come first and tables second, because the table
// checks use the rooms refreshed in the player pass. Pending times are below 0 when unset and are
// cleared before they are acted on, so each fires once.
void FullFlowSim::Watch() {
  const double now = Time();
  for (auto& owned : players_) {
    Player& p = *owned;
    if (!p.device && p.restartAt >= 0 && now >= p.restartAt) {
      // Cleared also while winding down, which leaves the phone off for good.
      p.restartAt = -1;
      if (!windingDown_)
        StartPhone(p, false);
    }
    if (!p.device)
      continue;
    MaybeDrop(p);
    if (p.rejoinAt >= 0 && now >= p.rejoinAt && p.bot) {
      p.rejoinAt = -1;
      // On the main menu, or still looking at a table it has lost the link to.
      const auto stage = p.bot->GetStage();
      if (!windingDown_ && (stage == bots::AppBot::Stage::Idle ||
                            (stage == bots::AppBot::Stage::Table && RoomOf(p.index).empty())))
        p.bot->SwitchTable(p.stake);
    }
    if (options_.departRate > 0 && !windingDown_ && p.bot &&
        p.bot->GetStage() == bots::AppBot::Stage::Table) {
      // A player who switched away and sits alone goes back to its own stake, where the others
      // are.
      const bool alone = p.bot->Stake() != p.stake && scenes::Seats(*p.device).size() == 1;
      if (!alone) {
        p.aloneSince = -1;
      } else if (p.aloneSince < 0) {
        p.aloneSince = now;
      } else if (now - p.aloneSince > 20.0) {
        p.aloneSince = -1;
        p.bot->SwitchTable(p.stake);
      }
    }
    if (p.departAt >= 0 && now >= p.departAt) {
      p.departAt = -1;
      if (!windingDown_ && p.bot && p.bot->GetStage() == bots::AppBot::Stage::Table) {
        Depart(p);
        // A killed phone has no device any more, and the checks below use it.
        if (!p.device)
          continue;
      }
    }
    if (p.device->App().QuitRequested()) {
      ++totals_.departures;
      group_.Remove(*p.device);
      p.device = nullptr;
      continue;
    }
    p.room = RoomOf(p.index);
    auto* n = net::NetworkService::Of(*p.device);
    const bool host = n && n->IsMasterClient();
    // Reports gaining the host role, not losing it, and after the room was refreshed, so the
    // callback gets the right table.
    if (host != p.host) {
      p.host = host;
      if (host && onHost)
        onHost(p, p.room);
    }
    if (!p.bot)
      continue;
    const auto stage = p.bot->GetStage();
    if (stages_[p.index] != stage) {
      // Stored before the callback runs, so one change is reported once.
      stages_[p.index] = stage;
      if (onStage)
        onStage(p, stage);
    }
  }
  for (auto& [room, table] : tables_) {
    if (options_.stallReportSeconds > 0 && !room.empty()) {
      // Only a table where a deal could be played is waited on: two seats or more on any of its
      // devices. This runs every frame and a device's seats are found by a walk of its whole
      // scene, so the first device that has two settles it.
      bool playable = false;
      for (auto& p : players_)
        if (p->device && p->room == room && scenes::Seats(*p->device).size() >= 2) {
          playable = true;
          break;
        }
      // The quiet time starts when the table becomes playable and starts again whenever CloseDeal
      // runs. It therefore measures the time without a finished deal, not without messages: one
      // deal that drags on is reported as well. stallReported limits this to one report per quiet
      // stretch.
      if (!playable || table.quietSince < 0) {
        table.quietSince = now;
        table.stallReported = false;
      } else if (!table.stallReported && now - table.quietSince >= options_.stallReportSeconds) {
        table.stallReported = true;
        if (onStallReport)
          onStallReport(StallReport(room, table));
      }
    }
    if (table.open) {
      auto& d = *table.open;
      // A deal without a result inside the limit is counted as a stall once and stays open, so a
      // late result can still be booked. CloseDeal leaves the pot of a stalled deal without a
      // result out of the abandoned ones.
      if (d.results == 0 && !d.stalled && now - d.startTime > options_.dealTimeLimit) {
        d.stalled = true;
        ++totals_.stalls;
        d.stall = "the deal did not end within " + std::to_string(options_.dealTimeLimit) + " s";
      }
      // A payout comes late when its host's link was down at the result: the host pays once
      // back, or the next host after the room's grace. The deal stays open for it that long.
      const double closeAfter = d.payouts > 0 ? kRestartSeconds : kUnpaidCloseSeconds;
      if (d.results > 0 && now - d.resultTime > closeAfter)
        CloseDeal(room, table);
    }
    if (!windingDown_)
      continue;
    // Between deals, or once this deal is paid: nothing more is staked after the payout.
    const bool between = !table.open || table.open->payouts > 0;
    if (!between)
      continue;
    // Asked every frame while the condition holds. Leaving in the middle of a deal would forfeit
    // stakes, so bots at a table with an unpaid open deal stay for now.
    for (auto& p : players_)
      if (p->bot && p->device && p->room == room &&
          p->bot->GetStage() == bots::AppBot::Stage::Table)
        p->bot->LeaveTable();
  }
  if (windingDown_)
    for (auto& p : players_)
      if (p->bot && p->device && p->room.empty() &&
          (p->bot->GetStage() != bots::AppBot::Stage::Table ||
           RoomOf(p->index).empty()))  // at a table it has lost the link to
        p->bot->LeaveTable();
}

// Called when a phone of this process creates an object; anything but a seat is ignored. A seat's
// view id serves as its seat number throughout the books, and the actor number taken from it links
// messages that name an actor to that seat.
void FullFlowSim::Created(int player, const net::NetworkCreation& creation) {
  if (creation.templateName != paths::kSeatTemplate)
    return;
  const std::string room = RoomOf(player);
  Table& table = tables_[room];
  table.seatOfActor[net::ActorOfViewId(creation.viewId)] = creation.viewId;
  Player& p = *players_.at(player);
  p.seat = creation.viewId;
  // The stake is read from the room's property once, by the first phone to sit down. Without a
  // readable text it stays 0 and the next one tries again.
  if (table.stake == 0)
    if (auto* n = net::NetworkService::Of(*p.device))
      if (const auto* money = n->RoomProperty("Money"))
        if (const auto* text = std::get_if<std::string>(money))
          table.stake = ParseId(*text);
  if (onSeated)
    onSeated(p, room, table.stake);
}

// Keeps what one device shows at the end of a deal, once per player. snapshots and pots grow
// together, so the same index in both belongs to the same player; CloseDeal relies on that.
void FullFlowSim::Snapshot(Table& table, int player) {
  for (const auto& s : table.snapshots)
    if (s.first == player)
      return;
  platform::Device* d = players_.at(player)->device;
  auto* tm = d ? table::CardTurnManager::turnManager.Get(*d) : nullptr;
  if (!tm)
    return;
  table.snapshots.emplace_back(player, SeatChips(*players_.at(player)));
  table.pots.emplace_back(player, tm->totalChips);
}

// Remembers the sending actor for the room. When the call reaches other phones, Arrived can then
// tell it was booked here, even if the sender has left in the meantime.
void FullFlowSim::Sent(int player, const net::RemoteCall& c) {
  if (const std::string room = RoomOf(player); !room.empty())
    tables_[room].localSenders.insert(c.senderActor);
  Book(player, c);
}

bool FullFlowSim::IsLocalActor(const std::string& room, int32_t actor) {
  for (const auto& p : players_) {
    auto* n = p->device ? net::NetworkService::Of(*p->device) : nullptr;
    if (n && n->InRoom() && n->RoomName() == room && n->LocalActor() == actor)
      return true;
  }
  return false;
}

// The first player in the list who is in the room, or -1. Since Arrived compares against this one
// index, a call from another process that reaches several phones here is booked by one of them.
int FullFlowSim::ObserverOf(const std::string& room) {
  for (const auto& p : players_)
    if (p->device && RoomOf(p->index) == room)
      return p->index;
  return -1;
}

// Turns one call into a change of the room's deal record. StartGameRPC ends the previous deal and
// announces a new one, the first card opens it, and stakes, moves, result and payout fill it in.
// Calls other than these first two are ignored while no deal is open.
void FullFlowSim::Book(int player, const net::RemoteCall& c) {
  const std::string room = RoomOf(player);
  if (room.empty())
    return;
  Table& table = tables_[room];
  const std::string& name = c.name;
  if (name == "StartGameRPC") {
    if (table.open)
      CloseDeal(room, table);
    table.startPending = true;
    table.early.clear();
    return;
  }
  if (table.startPending && (name == "Raise" || name == "RaiseMoneyFromSideShow")) {
    // These stakes come between the start and the first card, when there is no record to hold
    // them. OpenDeal moves them into the pot.
    table.early.emplace_back(c.viewId, IntArg(c, 0));
    return;
  }
  if (name == "SyncPlayerCardData") {
    // The first card after a start opens the deal; the following ones find it open with
    // startPending cleared and add to it.
    if (!table.open || table.startPending)
      OpenDeal(room, table);
    auto seatIt = table.seatOfActor.find(ParseId(StrArg(c, 0)));
    // The card names an actor, not a seat. An actor whose seat has not been seen is booked as seat
    // 0.
    const int32_t seat = seatIt == table.seatOfActor.end() ? 0 : seatIt->second;
    sim::DealBook::Card(*table.open, seat, c);
    return;
  }
  if (!table.open)
    return;
  sim::DealRecord& d = *table.open;
  auto seatOfActor = [&](int32_t actor) {
    auto it = table.seatOfActor.find(actor);
    return it == table.seatOfActor.end() ? 0 : it->second;
  };
  if (name == "Raise" || name == "RaiseMoneyFromSideShow") {
    sim::DealBook::Stake(d, c.viewId, IntArg(c, 0));
  } else if (name == "FindCurrentTrunPlayer") {
    ++d.turns;
  } else if (name == "Fold") {
    ++d.packs;
  } else if (name == "PerformSideshow") {
    ++d.sideShows;
  } else if (name == "UpdatedPerformShow") {
    // Sent as actor numbers and stored as seats. DealBook::Result reads showRequester to tell a
    // show from a last player standing, so this has to be booked before the result.
    d.showRequester = seatOfActor(IntArg(c, 0));
    d.showAsked = seatOfActor(IntArg(c, 1));
  } else if (name == "DisplaySideShowCard") {
    sim::DealBook::Result(d, ParseId(StrArg(c, 0)), Time());
  } else if (name == "UpdatedWinnerPrice") {
    // Counted before the call to DealBook::Payout, which takes a count of 1 as the first payout.
    ++d.payouts;
    // A payout to the host's own seat runs on the host inside the send.
    if (players_.at(player)->seat == ParseId(StrArg(c, 2)))
      d.winnerReceived = true;
    // A winner in another process gets the payout unless it has left the room first: the relay
    // hands every phone the room's events in one order, so what this phone has seen of the
    // departures is what the relay had seen when it carried the payout.
    if (External() && !table.gone.count(net::ActorOfViewId(ParseId(StrArg(c, 2)))))
      d.winnerReceived = true;
    sim::DealBook::Payout(d, c, ParseId(StrArg(c, 2)));
  } else if (name == "ClearCardRPC" && d.results > 0) {
    Snapshot(table, player);  // the host's own copy, just before it is cleared
  }
}

// Starts an empty record for the room after closing one that is still open, and forgets the device
// snapshots of the deal before. Clearing startPending keeps the next card from opening yet another
// deal.
void FullFlowSim::OpenDeal(const std::string& room, Table& table) {
  if (table.open)
    CloseDeal(room, table);
  sim::DealRecord d;
  d.startTime = Time();
  table.open = std::move(d);
  ScheduleDepartures(room);
  table.snapshots.clear();
  table.pots.clear();
  table.startPending = false;
  // The stakes paid before the cards start the pot: three of 10 give a pot of 30 before the first
  // turn.
  for (const auto& [seat, amount] : table.early) {
    table.open->stakes[seat] += amount;
    table.open->pot += amount;
  }
  table.early.clear();
}

// Sees what reaches a phone of this process. Private cards open deals and fill hands, departures
// and created seats keep the room's tables current, and remote calls are booked if they come from
// elsewhere. Messages to a phone outside a room are dropped.
void FullFlowSim::Arrived(int player, const net::ServiceMessage& message) {
  const std::string room = RoomOf(player);
  if (room.empty())
    return;
  // This build's devices get their cards signed; a device of an older protocol, without.
  std::optional<net::PrivateDealCards> unsealed;
  const auto* cards = std::get_if<net::PrivateDealCards>(&message);
  // Sealed cards are copied into the plain form so that one path handles both. The optional is
  // declared outside because cards points into it.
  if (const auto* sealed = std::get_if<net::PrivateDealSealedCards>(&message))
    cards = &unsealed.emplace(
        net::PrivateDealCards{sealed->deal, sealed->dealt, sealed->seat, sealed->cards});
  if (cards) {
    // A private table's deal opens with the dealer's cards; each phone's own reach the books.
    Table& table = tables_[room];
    // The first phone to get cards of a new deal number opens the deal; the others bring the same
    // number and just add their hands.
    if (!table.open || table.startPending || table.open->privateDeal != cards->deal) {
      OpenDeal(room, table);
      table.open->privateDeal = cards->deal;
    }
    // Cards without a seat, or other than three, open the deal but are not booked as a hand.
    if (cards->seat != 0 && cards->cards.size() == 3) {
      std::string hand;
      for (uint8_t index : cards->cards) {
        const auto face = cards::DealRecord::PackCard(index);
        hand +=
            (hand.empty() ? "" : " ") + sim::ShortCard(std::string(cards::CardRankName(face.rank)),
                                                       std::string(cards::CardSuitName(face.suit)));
      }
      table.open->hands[cards->seat] = hand;
      // Each seat is listed once and in ascending order, as DealBook::Card does for ordinary
      // tables.
      if (std::find(table.open->seats.begin(), table.open->seats.end(), cards->seat) ==
          table.open->seats.end()) {
        table.open->seats.push_back(cards->seat);
        std::sort(table.open->seats.begin(), table.open->seats.end());
      }
    }
    return;
  }
  // Seats and departures of players in other processes are learnt from what arrives.
  if (const auto* left = std::get_if<net::PlayerLeft>(&message)) {
    // Book looks here to decide whether a winner in another process was still in the room when its
    // payout came.
    tables_[room].gone.insert(left->actor);
    return;
  }
  if (const auto* created = std::get_if<net::ObjectCreated>(&message)) {
    if (created->creation && created->creation->templateName == paths::kSeatTemplate)
      tables_[room].seatOfActor[net::ActorOfViewId(created->creation->viewId)] =
          created->creation->viewId;
    return;
  }
  const auto* arrived = std::get_if<net::RemoteCallArrived>(&message);
  if (!arrived || !arrived->call)
    return;
  const net::RemoteCall& c = *arrived->call;
  // A call from a phone of this process was booked when it was sent; one from elsewhere is
  // booked once, by the room's observer.
  const bool local =
      IsLocalActor(room, c.senderActor) || tables_[room].localSenders.count(c.senderActor) > 0;
  if (!local && ObserverOf(room) == player)
    Book(player, c);
  // Looked up after Book, which may just have opened or closed this room's deal.
  auto it = tables_.find(room);
  if (it == tables_.end() || !it->second.open)
    return;
  Table& table = it->second;
  if (c.name == "UpdatedWinnerPrice") {
    const int32_t winner = ParseId(StrArg(c, 2));
    // The payout has reached the winner's own phone. Without this mark CloseDeal books the amount
    // as unpaid.
    if (players_.at(player)->seat == winner)
      table.open->winnerReceived = true;
  } else if (c.name == "ClearCardRPC" && table.open->results > 0) {
    Snapshot(table, player);
  }
}

void FullFlowSim::CloseDeal(const std::string& room, Table& table) {
  sim::DealRecord d = std::move(*table.open);
  table.open.reset();
  table.quietSince = Time();
  table.stallReported = false;
  table.startPending = false;
  d.closeTime = Time();
  auto fault = [&](std::string what) { d.divergences.push_back(std::move(what)); };
  // Every phone still at a private table that saw the deal dealt has checked it.
  if (d.privateDeal != 0)
    for (auto& p : players_) {
      if (!p->device || p->room != room)
        continue;
      auto* net = platform::net::NetworkService::Of(*p->device);
      const auto* seen = net ? net->PrivateDeals().Find(d.privateDeal) : nullptr;
      // This phone saw nothing of the deal, so it has nothing to check.
      if (!seen)
        continue;
      d.dealerWait += seen->dealerWait;
      if (seen->check == net::PrivateDealClient::Check::Verified) {
        // A check still open counts as failed if the deal had a result, because the cards should
        // have been revealed by then. Without a result it is not held against the deal.
        ++d.verified;
      } else if (seen->check == net::PrivateDealClient::Check::Failed || d.results > 0) {
        ++d.failedChecks;
        fault(p->name + ": private deal " + std::to_string(d.privateDeal) +
              (seen->failure.empty() ? " was never revealed"
                                     : " failed its check: " + seen->failure));
      }
    }
  totals_.verified += d.verified;
  totals_.failedChecks += d.failedChecks;
  if (d.privateDeal != 0) {
    ++totals_.privateDeals;
    totals_.dealerWait += d.dealerWait;
  }
  if (d.results == 0 && !d.stalled) {
    // Everybody left before the deal could end: the pot went with them.
    d.unpaid = d.pot;
    totals_.abandoned += d.pot;
  }
  sim::DealBook::CheckPaid(d);
  if (d.payouts >= 1) {
    // The payout was sent but the winner was not there to get it. unpaid describes this deal in
    // its output line; the totals use the amounts the hosts filed.
    if (!d.winnerReceived)
      d.unpaid = d.paid;
  } else if (d.results == 1) {
    // A winner still in the room should have been paid, so that is a divergence; one who has left
    // is an ordinary unpaid win. For a pot of 1000 with an expected cut of 20, 980 is owed.
    const Player* winner = PlayerOfSeat(d.winner);
    if (winner && winner->device && winner->room == room)
      fault("the winner " + std::to_string(d.winner) + " is at the table but was not paid");
    // Filed as an unpaid win: the house keeps its cut, the winner is owed the rest.
    d.unpaid = d.pot - sim::ExpectedCut(d.pot);
  }

  // Every device that played the deal shows the same pot and the same chips for its seats.
  std::set<int32_t> dealt(d.seats.begin(), d.seats.end());
  const std::map<int32_t, int64_t>* first = nullptr;
  // The first snapshot of a player who was dealt in becomes the reference and fills d.chips; later
  // ones are compared with it seat by seat. Seats that one of the two devices does not show are
  // passed over, and the pot is compared with the booked stakes on each device.
  for (size_t i = 0; i < table.snapshots.size(); ++i) {
    const auto& [player, chips] = table.snapshots[i];
    if (!dealt.count(players_.at(player)->seat))
      continue;  // sat down during the deal
    const std::string who = players_.at(player)->name;
    if (table.pots[i].second != d.pot)
      fault(who + " shows a pot of " + std::to_string(table.pots[i].second) + ", the stakes were " +
            std::to_string(d.pot));
    if (!first) {
      first = &chips;
      for (const auto& [seat, c] : chips)
        if (dealt.count(seat))
          d.chips[seat] = c;
      continue;
    }
    for (const auto& [seat, c] : chips) {
      auto f = first->find(seat);
      if (dealt.count(seat) && f != first->end() && f->second != c)
        fault(who + " holds " + std::to_string(c) + " chips for seat " + std::to_string(seat) +
              ", another device " + std::to_string(f->second));
    }
  }
  table.snapshots.clear();
  table.pots.clear();
  totals_.divergences += static_cast<int>(d.divergences.size());
  // Numbers run from 1 in the order deals close, across all tables.
  d.number = ++totals_.deals;
  deals_.push_back({room, table.stake, std::move(d)});
  if (onDeal)
    onDeal(deals_.back());
}

// Describes a quiet table as one line of JSON: first the books' view of the deal, then what each
// phone in the room believes. Putting the phones side by side shows where they disagree, for
// instance on whose turn it is. It changes nothing, so the run goes on as it would have.
std::string FullFlowSim::StallReport(const std::string& room, const Table& table) {
  using json = nlohmann::ordered_json;
  const double now = Time();
  // Rounds to the millisecond, but the value stays in seconds: 1.23456 becomes 1.235.
  auto ms = [](double seconds) { return std::round(seconds * 1000.0) / 1000.0; };
  json stall;
  stall["table"] = room;
  stall["stake"] = table.stake;
  stall["time"] = ms(now);
  stall["quiet_seconds"] = ms(now - table.quietSince);
  json deal;
  deal["start_pending"] = table.startPending;
  if (table.open) {
    const sim::DealRecord& d = *table.open;
    deal["open"] = true;
    deal["open_seconds"] = ms(now - d.startTime);
    deal["seats"] = d.seats;
    deal["pot"] = d.pot;
    deal["turns"] = d.turns;
    deal["packs"] = d.packs;
    deal["results"] = d.results;
    deal["payouts"] = d.payouts;
    deal["winner"] = d.winner;
  } else {
    deal["open"] = false;
  }
  stall["deal"] = deal;
  json devices = json::array();
  json away = json::array();
  for (const auto& owned : players_) {
    const Player& p = *owned;
    if (!p.device || p.room != room)
      continue;
    platform::Device& device = *p.device;
    auto* n = net::NetworkService::Of(device);
    json one;
    one["player"] = p.name;
    one["actor"] = n ? n->LocalActor() : 0;
    one["seat"] = p.seat;
    one["stage"] = p.bot ? bots::AppBot::StageName(p.bot->GetStage()) : "person";
    one["host"] = n && n->IsMasterClient();
    one["master"] = n ? n->MasterClient() : 0;
    const bool linkAway = n && n->LinkAway();
    one["link_down"] = n && n->LinkDown();
    one["link_away"] = linkAway;
    // The seats whose phones report their link as away are also listed together at the top level.
    if (linkAway)
      away.push_back(p.seat);
    // Resume counters exist on a relay transport; for a loopback link the cast gives null and the
    // keys are left out.
    if (auto* relay = p.tap ? dynamic_cast<net::RelayTransport*>(&p.tap->Inner()) : nullptr) {
      const auto& r = relay->ResumeStats();
      one["drops"] = r.drops;
      one["resumed"] = r.resumed;
      one["not_resumed"] = r.notResumed;
      one["left_while_away"] = r.leftWhileAway;
    }
    // Whose turn this device believes it is: the seat it shows on turn (0: none).
    int32_t onTurn = 0;
    json seats = json::object();
    for (auto* seat : scenes::Seats(device)) {
      if (seat->isTurn)
        onTurn = seat->SeatId();
      seats[std::to_string(seat->SeatId())] = seat->myChips;
    }
    one["turn"] = onTurn;
    one["seats"] = seats;
    table::PlayerController* own = nullptr;
    for (auto* seat : scenes::Seats(device))
      if (seat->isMine)
        own = seat;
    if (own) {
      json mine;
      mine["betting_state"] = static_cast<int>(own->bettingState);
      mine["on_turn"] = own->isTurn;
      mine["show_pending"] = own->showPending;
      if (own->m_cardFillController) {
        mine["timer_running"] = own->m_cardFillController->Running();
        mine["timer_fill"] = own->m_cardFillController->Fill();
      }
      one["own_seat"] = mine;
    }
    // A scene object may be missing on a phone that is still loading or leaving, so each group of
    // keys is written when its object is there. A missing key therefore means there was no such
    // object, not a value of zero.
    if (auto* tm = table::CardTurnManager::turnManager.Get(device)) {
      one["last_turn"] = tm->lastPlayerID;
      json list = json::array();
      for (const auto& seat : tm->players)
        if (seat)
          list.push_back(seat->SeatId());
      one["turn_list"] = list;
      one["deal_number"] = tm->dealNumber;
      one["state"] = static_cast<int32_t>(tm->currentGameState);
      one["in_play"] = tm->DealInPlay();
      one["unfinished"] = tm->DealUnfinished();
      one["settled"] = tm->dealSettled;
      one["all_show_down"] = tm->isAllShowDown;
      one["winner_check"] = tm->isWinnerCheck;
      one["winner_seat"] = tm->winnerSeatId;
      one["paid_here"] = tm->winnerPaidDeal == tm->dealNumber;
      one["restart_step"] = tm->RestartStep();
      one["awaiting_start"] = tm->awaitingStart;
      one["host_start_timer"] = tm->IsInvoking("HostStart");
      one["pot"] = tm->totalChips;
      one["held_stakes"] = tm->HeldStakes();
      one["pending_show_stake_seat"] = tm->pendingShowStakeSeat;
      one["pending_side_show_charge_seat"] = tm->pendingSideShowChargeSeat;
      size_t requests = 0;
      for (auto* handshake : tm->gameObject().GetComponents<table::Handshake>())
        requests += handshake->PendingCount();
      one["show_requests"] = requests;
      one["win_panel"] = tm->winPanel && tm->winPanel->gameObject().activeSelf();
    }
    if (auto* waiting = table::WaitingRoom::instance.Get(device)) {
      one["game_started"] = waiting->GameStarted;
      one["deal_pending"] = waiting->DealPending();
    }
    if (n)
      if (const auto* started = n->RoomProperty("GameStarted"))
        if (const auto* value = std::get_if<bool>(started))
          one["room_game_started"] = *value;
    if (auto* keeper = table::PotKeeper::instance.Get(device))
      one["pending_payouts"] = keeper->PendingPayouts();
    devices.push_back(std::move(one));
  }
  stall["away"] = away;
  stall["devices"] = devices;
  json line;
  // Wrapped in a "stall" key, which tells this line from the deal lines and the summary in the
  // same output.
  line["stall"] = stall;
  return line.dump();
}

// Adds up the wins that hosts reported as unpaid, by watching the requests on their way to the
// sandbox. The sum enters CheckConservation as chips that are in no balance but accounted for.
void FullFlowSim::NoteUnpaidWin(const platform::http::HttpRequest& request,
                                const platform::http::HttpResponse& answer) {
  const std::string path = request.url.substr(std::min(request.url.size(), std::strlen(kApiBase)));
  if (request.method != platform::http::HttpMethod::Post ||
      path != platform::contract::kUnpaidWinPath)
    return;
  // A 404 counts as filed, because the pot is owed either way; it is also counted in
  // unpaidNotStored_.
  if (answer.responseCode != 404 && (answer.responseCode < 200 || answer.responseCode >= 300))
    return;  // refused: not filed
  auto fields = sim::RecordingBackend::FormFields(request.body);
  int64_t amount = 0;
  const std::string& text = fields["amount"];
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), amount);
  // The whole text has to be a positive whole number: "980" counts, while "980.5", "0" and a
  // missing field do not.
  if (ec != std::errc() || ptr != text.data() + text.size() || amount <= 0)
    return;
  unpaidFiled_ += amount;
  if (answer.responseCode == 404)
    ++unpaidNotStored_;
}

// Sums the house cuts over a second connection to the sandbox's database file. It covers the whole
// file, so callers subtract cutsBefore_ to get this run's share. Without a sandbox, or if the file
// cannot be opened, the result is 0.
double FullFlowSim::CutsTotal() {
  if (!service_)
    return 0;
  std::string error;
  auto db = sandbox::SqliteDb::Open(options_.dbPath.string(), error);
  if (!db)
    return 0;
  double total = 0;
  auto s = db->Prepare("SELECT amount FROM house_cuts");
  while (s.Step())
    total += std::strtod(s.Text(0).c_str(), nullptr);
  return total;
}

// Adds the counters of a link about to go to the retired ones, so that CollectDrops still has
// them. Each transport may be retired once, and after that must not be read again by CollectDrops,
// or its drops would count twice.
void FullFlowSim::RetireDrops(Player& p) {
  auto* relay = p.tap ? dynamic_cast<net::RelayTransport*>(&p.tap->Inner()) : nullptr;
  if (!relay)
    return;
  const auto& s = relay->ResumeStats();
  retiredDrops_.drops += s.drops;
  retiredDrops_.resumed += s.resumed;
  retiredDrops_.notResumed += s.notResumed;
  retiredDrops_.leftWhileAway += s.leftWhileAway;
  retiredDrops_.replayed += s.replayed;
  retiredDrops_.duplicates += s.duplicates;
  retiredDrops_.gaps += s.gaps;
  retiredDrops_.catchUpSeconds.insert(retiredDrops_.catchUpSeconds.end(), s.catchUpSeconds.begin(),
                                      s.catchUpSeconds.end());
}

// Called for each phone every frame. The rate is per second, so it is scaled by the frame length:
// a rate of 0.02 with frames of 0.05 s gives 0.001 a frame, about one drop in 50 seconds. Loopback
// links are left alone and use up no random number.
void FullFlowSim::MaybeDrop(Player& p) {
  if (options_.dropRate <= 0 || windingDown_ || !p.tap)
    return;
  auto* relay = dynamic_cast<net::RelayTransport*>(&p.tap->Inner());
  if (!relay || Uniform() >= options_.dropRate * options_.frameStep)
    return;
  // Half the drops close the socket under the phone, half hold its traffic (the relay sees
  // nothing until the phone is back); either way the link stays down for a while.
  const bool cut = Uniform() < 0.5;
  relay->DropLink(cut, Uniform() * options_.dropSeconds);
}

// Sums the retired counters and those of the links still there into the totals. It works on a copy
// and assigns rather than adds, so retiredDrops_ stays as it was.
void FullFlowSim::CollectDrops() {
  platform::net::RelayResumeStats all = retiredDrops_;
  for (auto& p : players_) {
    auto* relay = p->tap ? dynamic_cast<net::RelayTransport*>(&p->tap->Inner()) : nullptr;
    if (!relay)
      continue;
    const auto& s = relay->ResumeStats();
    all.drops += s.drops;
    all.resumed += s.resumed;
    all.notResumed += s.notResumed;
    all.leftWhileAway += s.leftWhileAway;
    all.replayed += s.replayed;
    all.duplicates += s.duplicates;
    all.gaps += s.gaps;
    all.catchUpSeconds.insert(all.catchUpSeconds.end(), s.catchUpSeconds.begin(),
                              s.catchUpSeconds.end());
  }
  totals_.dropping = options_.dropRate > 0;
  totals_.drops = all.drops;
  totals_.resumed = all.resumed;
  totals_.notResumed = all.notResumed;
  totals_.leftWhileAway = all.leftWhileAway;
  totals_.replayed = all.replayed;
  totals_.sequenceDuplicates = all.duplicates;
  totals_.sequenceGaps = all.gaps;
  totals_.catchUps = all.catchUpSeconds;
  auto& c = all.catchUpSeconds;
  if (!c.empty()) {
    // The 99th percentile as an index into the sorted times: 198 for 200 of them, 49 for 50, 0 for
    // one. nth_element sorts just far enough to put that value in place, and it reorders the local
    // copy, not the list saved in the totals.
    const size_t at = std::min(c.size() - 1, c.size() * 99 / 100);
    std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(at), c.end());
    totals_.catchUpP99 = c[at];
  }
}

// Each chip of the starting total has to be in a balance, a house cut, a filed unpaid win or an
// abandoned pot. Starting with 3000, balances of 2940, cuts of 40 and 20 abandoned give 3000 and
// lost 0. A negative lost means chips appeared from nowhere.
void FullFlowSim::CheckConservation() {
  if (!service_)
    return;  // only the backend outside sees the books
  int64_t balances = 0;
  for (const auto& p : players_)
    balances += service_->Balance(p->phone).value_or(0);
  totals_.balances = balances;
  totals_.cuts = CutsTotal() - cutsBefore_;
  totals_.unpaidReported = unpaidFiled_;
  // Cuts are stored as decimals and rounded once as a sum, so fractions of single cuts do not pile
  // up.
  const int64_t accounted = balances + static_cast<int64_t>(std::llround(totals_.cuts)) +
                            totals_.unpaidReported + totals_.abandoned;
  totals_.lost = totals_.initial - accounted;
  totals_.conserved = accounted == totals_.initial;
}

namespace {

// The part of a deal's line that SimDealLine and FullFlowDealLine share. Keys keep the order they
// are added in, and seat numbers become text because JSON object keys have to be. The show, unpaid
// and dealer wait keys appear just when the deal has them.
nlohmann::ordered_json DealJson(const sim::DealRecord& d) {
  nlohmann::ordered_json line;
  line["deal"] = d.number;
  line["seats"] = d.seats;
  nlohmann::ordered_json hands = nlohmann::ordered_json::object();
  for (const auto& [seat, hand] : d.hands)
    hands[std::to_string(seat)] = hand;
  line["hands"] = hands;
  line["pot"] = d.pot;
  line["cut"] = d.cut;
  line["paid"] = d.paid;
  line["winner"] = d.winner;
  line["end"] = d.end.empty() ? "none" : d.end;
  if (d.end == "show")
    line["show"] = {{"requester", d.showRequester}, {"asked", d.showAsked}};
  nlohmann::ordered_json chips = nlohmann::ordered_json::object();
  for (const auto& [seat, c] : d.chips)
    chips[std::to_string(seat)] = c;
  line["chips"] = chips;
  if (d.unpaid > 0)
    line["unpaid"] = d.unpaid;
  if (d.privateDeal != 0)
    line["dealer_wait_ms"] = std::round(d.dealerWait * 1e4) / 10.0;
  return line;
}

}  // namespace

std::string SimDealLine(const sim::DealRecord& d) {
  return DealJson(d).dump();
}

std::string FullFlowDealLine(const FullFlowSim::Deal& deal) {
  nlohmann::ordered_json line = DealJson(deal.record);
  // Several tables play at once here: which one this was.
  line["table"] = deal.room;
  line["stake"] = deal.stake;
  return line.dump();
}

// The run's last line. Groups of keys for drops and private deals are left out when the run had
// none, so their absence means not tried rather than zero.
std::string FullFlowSummaryLine(const sim::SimTotals& t, double virtualSeconds, double wallSeconds,
                                bool interrupted) {
  nlohmann::ordered_json summary;
  summary["summary"] = true;
  summary["deals"] = t.deals;
  summary["virtual_seconds"] = std::round(virtualSeconds * 1000.0) / 1000.0;
  summary["wall_seconds"] = std::round(wallSeconds * 1000.0) / 1000.0;
  summary["initial_total"] = t.initial;
  summary["final_balances_total"] = t.balances;
  // Whole cuts are written as an integer, 40 and not 40.0; a fraction is kept as it is.
  if (t.cuts == std::floor(t.cuts))
    summary["cuts_total"] = static_cast<int64_t>(t.cuts);
  else
    summary["cuts_total"] = t.cuts;
  summary["unpaid_reported"] = t.unpaidReported;
  summary["abandoned"] = t.abandoned;
  summary["lost"] = t.lost;
  summary["conserved"] = t.conserved;
  summary["divergences"] = t.divergences + t.refused;
  if (t.dropping) {
    summary["drops"] = t.drops;
    summary["resumed"] = t.resumed;
    summary["not_resumed"] = t.notResumed;
    // Drops still in progress when their phones were sent home: ended by leaving, not faults.
    summary["left_while_away"] = t.leftWhileAway;
    summary["replayed"] = t.replayed;
    summary["catch_up_p99_ms"] = std::round(t.catchUpP99 * 1e4) / 10.0;
    summary["sequence_duplicates"] = t.sequenceDuplicates;
    summary["sequence_gaps"] = t.sequenceGaps;
    // Every catch-up time, so that runs side by side can be taken together.
    std::vector<double> all = t.catchUps;
    // Sorted and converted to milliseconds in a copy, since the totals are read-only here.
    std::sort(all.begin(), all.end());
    for (double& ms : all)
      ms = std::round(ms * 1e4) / 10.0;
    summary["catch_up_ms"] = all;
  }
  summary["stalls"] = t.stalls;
  // Private tables: the devices' checks of the deals the relay dealt and revealed.
  if (t.verified > 0 || t.failedChecks > 0) {
    summary["verified_checks"] = t.verified;
    summary["failed_checks"] = t.failedChecks;
  }
  // What the relay's dealing adds to a deal: the devices' waits on the dealer, per deal.
  if (t.privateDeals > 0)
    summary["dealer_wait_ms_per_deal"] =
        std::round(t.dealerWait / static_cast<double>(t.privateDeals) * 1e4) / 10.0;
  if (interrupted)
    summary["interrupted"] = true;
  return summary.dump();
}

namespace {

// A seat of another process has no player here and is shown by its number.
std::string NameOf(const FullFlowSim& sim, int32_t seat) {
  const FullFlowSim::Player* p = sim.PlayerOfSeat(seat);
  return p ? p->name : "seat " + std::to_string(seat);
}

// Writes one closed deal as text for a reader: hands, how it ended, who was paid, then chips and
// disagreements. A seat whose cards did not reach the books shows a question mark.
void Transcribe(const FullFlowSim& sim, const FullFlowSim::Deal& deal, std::ostream& out) {
  const sim::DealRecord& d = deal.record;
  out << "Deal " << d.number << " at " << deal.room << " (stake " << deal.stake << ")\n";
  for (int32_t seat : d.seats) {
    auto hand = d.hands.find(seat);
    out << "  " << NameOf(sim, seat) << " holds "
        << (hand == d.hands.end() ? std::string("?") : hand->second) << '\n';
  }
  if (d.end == "show")
    out << "  Show: " << NameOf(sim, d.showRequester) << " asked " << NameOf(sim, d.showAsked)
        << '\n';
  else if (d.end == "last-standing")
    out << "  Everyone else packed\n";
  if (d.results > 0)
    out << "  " << NameOf(sim, d.winner) << " wins the pot of " << d.pot << ": " << d.paid
        << " paid, " << d.cut << " house cut\n";
  else
    out << "  No result: the table emptied with " << d.pot << " in the pot\n";
  if (d.unpaid > 0)
    out << "  " << d.unpaid << " chips left the table with a departed winner\n";
  if (!d.chips.empty()) {
    out << "  Chips:";
    const char* sep = " ";
    for (const auto& [seat, c] : d.chips) {
      out << sep << NameOf(sim, seat) << ' ' << c;
      sep = ", ";
    }
    out << '\n';
  }
  for (const auto& what : d.divergences)
    out << "  DISAGREEMENT: " << what << '\n';
}

}  // namespace

// Plays a whole run and returns its exit code: 2 for a stake without a button, 1 for a failed
// setup or any fault in the run, 0 otherwise. Deal lines and the summary go to out, faults to err,
// so out stays readable by a program.
int RunFullFlow(const FullFlowRun& run, std::ostream& out, std::ostream& err) {
  // A bot asks for its table with a stake button of the main menu.
  if (std::find(lobby::scene::kTableStakes.begin(), lobby::scene::kTableStakes.end(), run.stake) ==
      lobby::scene::kTableStakes.end()) {
    err << "error: stake " << run.stake << " has no button on the main menu\n";
    return 2;
  }
  const auto wallStart = std::chrono::steady_clock::now();
  FullFlowSim sim(run.options);
  std::string error;
  if (!sim.Ok(&error)) {
    err << "error: cannot open the sandbox's database: " << error << '\n';
    return 1;
  }
  if (run.transcript) {
    // The callbacks are set before the first player is added, because adding one starts its phone.
    sim.onSeated = [&](const FullFlowSim::Player& p, const std::string& room, int32_t stake) {
      out << p.name << " sat down at " << room << " (stake " << stake << ")\n";
    };
    sim.onStage = [&](const FullFlowSim::Player& p, bots::AppBot::Stage stage) {
      using Stage = bots::AppBot::Stage;
      if (stage == Stage::MainMenu)
        out << p.name << " is on the main menu; the sandbox holds "
            << sim.SandboxBalance(p).value_or(0) << " chips\n";
      else if (stage == Stage::Idle)
        out << p.name << " is back on the main menu\n";
      else if (stage == Stage::Matchmaking)
        out << p.name << " looks for a table of stake " << p.bot->Stake() << '\n';
      else if (stage == Stage::Broke)
        out << p.name << " has too few chips for any table\n";
      else if (stage == Stage::Failed)
        out << p.name << " could not sign in\n";
    };
  }
  sim.onStallReport = [&](const std::string& line) {
    out << line << '\n';
    out.flush();
  };
  sim.onDeal = [&](const FullFlowSim::Deal& deal) {
    if (run.transcript)
      Transcribe(sim, deal, out);
    else
      out << FullFlowDealLine(deal) << '\n';
    for (const auto& what : deal.record.divergences)
      err << "deal " << deal.record.number << ": divergence: " << what << '\n';
    if (deal.record.stalled)
      err << "deal " << deal.record.number << ": stall: " << deal.record.stall << '\n';
  };

  const auto stopped = [&] { return run.interrupted && run.interrupted(); };
  // Players come in a few seconds apart, as people do: phones that all look for a table in
  // the same moment each find none and each open their own.
  for (int i = 0; i < run.players && !stopped(); ++i) {
    if (i > 0)
      sim.RunUntil(stopped, kArrivalSeconds);
    if (i == 0 && run.withDemo)
      sim.AddDemoPlayer(run.stake);
    else
      sim.AddPlayer("Bot " + std::to_string(run.withDemo ? i : i + 1), run.chips, run.stake);
  }
  // The error text is tested as well, because a failed seeding leaves the service open and Ok
  // true.
  if (!sim.Ok(&error) || !error.empty()) {
    err << "error: cannot seed the sandbox: " << error << '\n';
    return 1;
  }
  // Deals played while the last players were still arriving count too.
  const int64_t more = std::max<int64_t>(0, run.deals - sim.DealsEnded());
  bool played = true;
  // A caller's own drive function takes the place of playing up to the wanted number of deals.
  if (run.drive)
    run.drive(sim);
  else if (!stopped()) {
    const int64_t target = sim.DealsEnded() + more;
    played = sim.RunUntil([&] { return sim.DealsEnded() >= target || stopped(); },
                          static_cast<double>(more) * 300.0 + 120.0) &&
             !stopped();
  }
  const bool interrupted = stopped();
  if (interrupted) {
    played = false;
    err << "interrupted: winding the tables down for at most " << kInterruptWindDown << " s\n";
  }
  // Also done after an interrupt or a missed target, so that the books are closed before the
  // summary is written.
  const bool wound = sim.WindDown(interrupted ? kInterruptWindDown : 120);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  // Has to come before the summary, which reads the drop figures from the totals this fills.
  sim.CollectDrops();
  const sim::SimTotals& t = sim.Totals();
  if (run.transcript) {
    out << "Balances on the sandbox:";
    const char* sep = " ";
    for (const auto& p : sim.Players()) {
      out << sep << p->name << ' ' << sim.SandboxBalance(*p).value_or(0) << " (from " << p->chips
          << ')';
      sep = ", ";
    }
    out << "; house cuts " << t.cuts << '\n';
  }
  out << FullFlowSummaryLine(t, sim.Time(), wall, interrupted) << '\n';
  out.flush();
  if (!played)
    err << "error: only " << t.deals << " of " << run.deals << " deals were played\n";
  if (!wound) {
    err << "error: not every phone got back to the main menu:";
    for (const auto& p : sim.Players())
      if (p->bot)
        err << ' ' << p->name << " (" << bots::AppBot::StageName(p->bot->GetStage()) << ')';
    err << '\n';
  }
  if (!t.conserved)
    err << "error: the sandbox's balances and house cuts do not add up to the starting "
           "balances\n";
  // 0 asks for all of it: the wanted deals played without an interrupt, every phone home, the
  // books balanced, and no divergence, refusal or stall.
  return played && wound && t.conserved && t.divergences + t.refused == 0 && t.stalls == 0 ? 0 : 1;
}

}  // namespace sim
