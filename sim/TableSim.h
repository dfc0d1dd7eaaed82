#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bots/TablePolicy.h"
#include "cards/DealShuffle.h"
#include "platform/engine/DeviceGroup.h"
#include "platform/media/HeadlessMedia.h"
#include "platform/net/LoopbackHub.h"
#include "sim/RecordingBackend.h"
#include "sim/TapTransport.h"

namespace bots {
class TableBot;
}
namespace platform::net {
class NetworkService;
}
namespace table {
class CardTurnManager;
class PlayerController;
}  // namespace table

namespace sim {

// A remote call's argument `i` as a number or as text; 0 or empty when it is missing or of
// another kind (what arrives may come from any device).
int32_t IntArg(const platform::net::RemoteCall& call, size_t i);
std::string StrArg(const platform::net::RemoteCall& call, size_t i);

struct SimOptions {
  int seats = 2;            // players at the table from the start
  int32_t stake = 10;       // the table stake S
  int32_t chips = 100000;   // each player's starting balance
  uint64_t seed = 1;        // everything random in the simulation follows from it
  double latency = 0.0;     // seconds, each way, on every device's link
  double jitter = 0.0;      // extra seconds per message, uniform in [0, jitter)
  double departRate = 0.0;  // chance per player and deal of leaving at a random moment
  double httpLatency = 0.05;
  double frameStep = 1.0 / 30.0;
  bool bots = true;  // false: nobody plays unless the test presses the buttons
  // Players (by index) whose devices create their seats with only the items every device
  // sends (the seat's view and chips), as a device that does not share its phone.
  std::set<int> plainSeatData;
  bots::TablePolicy policy{};
  // A deal that has not ended this long (virtual seconds) after its cards were dealt stalls.
  // Six bots that keep calling can play a deal of well over a hundred turns at about two seconds
  // each; a deal that hangs never ends at all.
  double dealTimeLimit = 600.0;
  // A table with two or more seated players and no deal for this long stalls.
  double idleTimeLimit = 40.0;
  // The room is private: the relay deals, and every device checks every deal once revealed.
  bool privateTable = false;
};

// One deal as the protocol and the devices saw it.
struct DealRecord {
  int64_t number = 0;
  double startTime = 0, resultTime = -1, closeTime = 0;
  std::vector<int32_t> seats;                // dealt seats, ascending
  std::set<int32_t> departed;                // dealt seats whose players left during the deal
  std::map<int32_t, std::string> hands;      // seat -> "KH KD 5S"
  std::map<int32_t, int64_t> stakes;         // seat -> chips it put in
  int64_t pot = 0;                           // every stake of the deal
  int64_t cut = 0, paid = 0;                 // from the payout message
  int32_t winner = 0;                        // from the result message
  std::string end;                           // "show" or "last-standing"
  int32_t showRequester = 0, showAsked = 0;  // when a show was performed
  std::map<int32_t, int64_t> chips;          // each seat's chips after the payout
  std::vector<int32_t> turnOrder;            // seats given the turn, in order
  struct Stake {
    int32_t seat = 0;
    int32_t amount = 0;
    bool sideShowCharge = false;  // "RaiseMoneyFromSideShow" rather than "Raise"
  };
  std::vector<Stake> stakeLog;
  struct SideShow {
    int32_t requester = 0, asked = 0, folded = 0;
    int chargeIndex = -1;  // the requester's stake that paid for it, in stakeLog
  };
  std::vector<SideShow> sideShowLog;
  int results = 0, payouts = 0, turns = 0, sideShows = 0, seen = 0, packs = 0, autoPacks = 0;
  int64_t unpaid = 0;  // a pot whose winner had left before it was paid
  // Payouts of earlier deals that their winners' devices took during this one (back from a
  // dropped link): their balance reports reach the backend during this deal.
  int lateWins = 0;
  bool winnerReceived = false;            // the winner's device handled the payout
  size_t cutsBefore = 0, winsBefore = 0;  // backend reports before the deal
  std::vector<std::string> divergences;   // what the devices or the payout got wrong
  bool stalled = false;
  std::string stall;                 // why the deal counts as stalled
  std::string conservation;          // set when the books did not balance after this deal
  std::vector<std::string> refused;  // requests the backend could not read
  // Private tables: the dealer's number of the deal, and how many devices checked it.
  int32_t privateDeal = 0;
  int verified = 0, failedChecks = 0;
  // Seconds the devices waited on the dealer in this deal, all together.
  double dealerWait = 0;
};

struct SimTotals {
  int64_t initial = 0;  // starting balances of every player who ever sat down
  int64_t balances = 0;
  double cuts = 0;
  // Pots whose winner left before being paid: filed with the backend as unpaid wins (for the
  // operator to settle), and what the books cannot place at all (never anything but 0).
  int64_t unpaidReported = 0;
  int64_t lost = 0;
  // Pots of deals that every player dealt in left before there was a result: no device that
  // played the deal is left to pay or file them. Counted apart, so they are never taken for
  // chips the books lost.
  int64_t abandoned = 0;
  bool conserved = true;
  int divergences = 0;
  int refused = 0;  // backend requests off the contract
  int stalls = 0;
  int64_t deals = 0;
  int departures = 0;      // players who left, for whatever reason
  int hostDepartures = 0;  // of them, the room's host at the time
  int arrivals = 0;        // players who sat down after the start
  // Private tables: device checks of revealed deals that held, and those that did not.
  int64_t verified = 0;
  int failedChecks = 0;
  int64_t privateDeals = 0;
  double dealerWait = 0;  // seconds, over every private deal
  // Links dropped on purpose (relay runs only), and what the phones' transports made of them.
  bool dropping = false;
  uint64_t drops = 0;
  uint64_t resumed = 0;
  uint64_t notResumed = 0;
  uint64_t leftWhileAway = 0;  // drops ended by the player leaving while the link was down
  uint64_t replayed = 0;
  double catchUpP99 = 0;         // seconds from a reconnect to the last replayed message
  std::vector<double> catchUps;  // every such time, in seconds
  // The relay's numbers as the devices received them: already held, or out of turn.
  uint64_t sequenceDuplicates = 0;
  uint64_t sequenceGaps = 0;
};

// A table of phones on one loopback hub and one virtual clock. Each phone is wired exactly as
// the app wires one, signed in with its own phone number and balance, joins one room, loads
// the table and (unless told otherwise) is played by a bot through its buttons. The backend
// behind every phone keeps the books. After every deal the harness checks that every device
// agrees on the deal, that no chip was made or lost, and that the deal was paid exactly once.
class TableSim final : private TapObserver {
 public:
  struct Player {
    int index = 0;
    std::string phone;
    std::string name;
    platform::Device* device = nullptr;  // null once gone
    bots::TableBot* bot = nullptr;
    int32_t actor = 0;
    int32_t seat = 0;  // seat id once seated
    bool leaving = false;
    bool hostWhenLastInRoom = false;   // a host that leaves is out of the room when it is counted
    bool plain = false;                // sends only what the table's protocol names
    platform::net::ClientId link = 0;  // its connection to the hub
    double departedAt = -1;
    double leaveAt = -1;
    std::optional<platform::HeadlessMedia> media;  // what the phone played
  };

  explicit TableSim(SimOptions options);
  ~TableSim() override;
  TableSim(const TableSim&) = delete;
  TableSim& operator=(const TableSim&) = delete;

  // A new phone sits down at the table; `chips` overrides the starting balance. A `plain` phone
  // sends only what the table's protocol names: no chips with its seat, no chip counts in the
  // room.
  Player& AddPlayer(std::optional<int32_t> chips = std::nullopt, bool plain = false);
  // The player presses the table's exit control.
  void Leave(Player& player);
  // The phone is switched off: its connection drops.
  void SwitchOff(Player& player);
  // The phone's link drops while the room keeps its session (LoopbackHub::HoldAway): back after
  // `seconds`, or (`comesBack` false) gone once the resume window has passed.
  void HoldAway(Player& player, double seconds, bool comesBack = true, bool roomSees = true);

  void Step();
  void Run(double seconds);
  bool RunUntil(const std::function<bool()>& done, double maxSeconds);
  // Runs until `count` more deals have been closed (checked); false when the time ran out.
  bool RunDeals(int64_t count, double maxSeconds);
  // Until every player present is seated on every device present.
  bool WaitSeated(double maxSeconds = 20);
  // Lets the deal under way end (up to `maxSeconds`), closes it, and checks the books; a deal
  // still under way then counts its stakes as in play.
  void Finish(double maxSeconds = 30);

  double Time() const { return group_.Time(); }
  std::vector<Player*> Present();
  Player& At(int index) { return *players_.at(index); }
  const std::vector<std::unique_ptr<Player>>& Players() const { return players_; }
  Player* Host();
  const std::vector<DealRecord>& Deals() const { return deals_; }
  // The deal under way (dealt and not yet closed), if any.
  const std::optional<DealRecord>& Current() const { return open_; }
  const SimTotals& Totals() const { return totals_; }
  RecordingBackend& Backend() { return backend_; }
  platform::net::LoopbackHub& Hub() { return hub_; }
  platform::DeviceGroup& Group() { return group_; }

  // Called for every deal once it has been closed and checked.
  std::function<void(const DealRecord&)> onDeal;
  // Called for every remote call a device sends, after the books have taken it in; a test can
  // act at an exact moment of the protocol (a departure while the host settles, say).
  std::function<void(Player&, const platform::net::RemoteCall&)> onSent;

  // What a device shows.
  static table::CardTurnManager* Table(platform::Device& device);
  static table::PlayerController* OwnSeat(platform::Device& device);
  static table::PlayerController* Seat(platform::Device& device, int32_t seatId);
  static platform::net::NetworkService& Net(platform::Device& device);
  // Presses a control at a scene path (or a seat-relative path of the own seat when `ownSeat`).
  static bool Press(platform::Device& device, const std::string& path, bool ownSeat = false);

 private:
  void Sent(int player, const platform::net::RemoteCall& call) override;
  cards::DealShuffle::Seed NextDealSeed();
  void Record(int player, const platform::net::RemoteCall& call);
  void Created(int player, const platform::net::NetworkCreation& creation) override;
  void Arrived(int player, const platform::net::ServiceMessage& message) override;

  struct Snapshot {
    int player = 0;
    std::vector<int32_t> seats;
    int32_t lastTurn = 0;
    int64_t pot = 0;
    int32_t winner = 0;
    std::map<int32_t, int64_t> chips;
    uint64_t membership = 0;
    bool settled = false;
  };
  Snapshot Take(int player);
  void OpenDeal();
  void CloseDeal();
  void CheckConservation(DealRecord* deal, int64_t inPlay = 0);
  void Watch();
  void ScheduleDepartures();
  void Depart(Player& player);
  void Connect(Player& player);
  int32_t SeatOfActor(int32_t actor) const;
  Player* PlayerOfActor(int32_t actor);
  double Uniform();

  SimOptions options_;
  RecordingBackend backend_;
  std::vector<std::unique_ptr<Player>> players_;
  std::map<int32_t, int32_t> seatOfActor_;
  std::vector<DealRecord> deals_;
  std::optional<DealRecord> open_;
  std::vector<Snapshot> snapshots_;
  bool startPending_ = false;
  std::vector<std::pair<int32_t, int32_t>> early_;  // stakes after a start, before its cards
  struct Owed {
    int32_t seat = 0;
    int64_t amount = 0;
    int64_t deal = 0;  // the deal it was paid in
  };
  std::vector<Owed> owed_;  // payouts whose winner's device has not taken them yet
  SimTotals totals_;
  uint64_t membership_ = 0;
  double membershipTime_ = -10;
  uint64_t rng_;
  double lastDealActivity_ = 0;
  bool idleStallCounted_ = false;
  int pendingArrivals_ = 0;
  size_t rejectedSeen_ = 0;
  std::vector<double> arrivals_;
  platform::DeviceGroup group_;
  platform::net::LoopbackHub hub_;
};

// The house cut of a pot, worked out independently of the table: 2 % in single precision,
// rounded half to even.
int64_t ExpectedCut(int64_t pot);
// "KH KD 5S" from a dealt card's rank and suit names.
std::string ShortCard(const std::string& rank, const std::string& suit);

}  // namespace sim
