#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cards/DealShuffle.h"
#include "platform/net/PrivateDealKey.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {

// The room property (a boolean, set when the room is created and listed in the lobby) that
// makes a room private: the service deals its cards.
inline constexpr const char* kPrivateRoomKey = "Private";
inline constexpr const char* kPrivateTooOld =
    "This table deals its cards on the relay; this device's relay protocol is too old for it.";

// Seconds a seat's owner has, from the dealer's commitment, to send its seed; a seat whose seed
// has not come by then is left out of the deal.
inline constexpr double kPrivateSeedTimeout = 3.0;
// Seats one private deal may hold: three cards each from one pack.
inline constexpr size_t kMaxPrivateSeats = 17;

// The dealer of one private room, inside the room service: it commits to a seed of its own,
// collects a seed from each seat's owner, deals the deck their seeds make, sends each device
// only its own three cards, compares the hands a show or side show puts together, and once the
// deal ends reveals every seed in a signed record. It knows every hand; no device does.
//
// It does no I/O: the room service hands it the room's members and a way to send, and calls
// Tick with the time so seeds that do not come are given up on.
class PrivateDealer {
 public:
  struct Member {
    ActorNumber actor = 0;
    uint32_t client = 0;
    // Speaks the signed hands (kRelayHandProofVersion on): gets its cards signed and the hands
    // other devices publish.
    bool handProofs = true;
  };
  struct Room {
    const std::string& name;
    const std::vector<Member>& members;
    ActorNumber master = 0;
    std::function<void(uint32_t, ServiceMessage)> send;
  };

  using SeedSource = std::function<cards::DealShuffle::Seed()>;
  // `seeds`: where the dealer's own seeds come from; the cryptographic source when empty (a
  // simulation sets a seeded one so its runs repeat).
  explicit PrivateDealer(const PrivateDealKey& key, SeedSource seeds = {})
      : key_(key), seeds_(std::move(seeds)) {}

  // Each returns why the request is refused, or nothing when it was taken.
  std::optional<std::string> Start(const Room& room, ActorNumber from, PrivateDealStart& m,
                                   double now);
  std::optional<std::string> Seed(const Room& room, ActorNumber from, const PrivateDealSeed& m);
  std::optional<std::string> Compare(const Room& room, ActorNumber from,
                                     const PrivateDealCompare& m);
  std::optional<std::string> Finish(const Room& room, ActorNumber from, const PrivateDealFinish& m);
  // A dealt device publishes the hand it was sent, once the deal's seeds are out: passed on to
  // every other device that reads it.
  std::optional<std::string> Proof(const Room& room, ActorNumber from,
                                   const PrivateDealHandProof& m);
  // A member has left: a seed it still owes is given up on at once.
  void MemberLeft(const Room& room, ActorNumber actor);
  void Tick(const Room& room, double now);

  // ---- inspection (tests) ----
  int32_t CurrentDeal() const { return deal_ ? deal_->number : 0; }
  bool Collecting() const { return deal_ && deal_->phase == Phase::Collecting; }
  // The cards the dealer gave a seat of the running deal (pack indices), empty if none.
  Bytes HandOf(int32_t seat) const;
  // Changes the card at `position` of the next deck it deals (a dealer that cheats after
  // committing); only for tests that show the devices catch it.
  void TamperForTest(size_t position, int card) { tamper_ = {position, card}; }

 private:
  enum class Phase { Collecting, Dealt };
  struct Round {
    int32_t number = 0;
    Phase phase = Phase::Collecting;
    std::vector<int32_t> seats;  // asked, in seat order
    std::map<int32_t, cards::DealShuffle::Seed> seeds;
    cards::DealShuffle::Seed dealerSeed{};
    cards::DealShuffle::Commitment commitment{};
    std::optional<double> deadline;  // set at the first tick after the commitment
    std::vector<int32_t> dealt;      // the seats whose seeds came, in seat order
    std::vector<int> order;          // the deck: position -> pack index
    std::set<int32_t> out;           // lost a side show
    std::set<std::pair<int32_t, int32_t>> compared;
    std::optional<int32_t> showWinner;
    std::vector<std::pair<int32_t, Bytes>> shown;  // hands shown to the whole table
  };

  void DealCards(const Room& room);
  void Reveal(const Room& room);
  std::optional<size_t> DealtIndex(int32_t seat) const;
  void SendVerdict(const Room& room, PrivateDealVerdict verdict, ActorNumber onlyA,
                   ActorNumber onlyB, bool everyoneSees);
  void MarkShown(int32_t seat);

  const PrivateDealKey& key_;
  SeedSource seeds_;
  int32_t nextDeal_ = 1;
  int32_t lastRevealed_ = 0;  // deals up to it have had their seeds shown
  std::optional<Round> deal_;
  std::optional<std::pair<size_t, int>> tamper_;
};

}  // namespace platform::net
