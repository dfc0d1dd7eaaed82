#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cards/DealShuffle.h"
#include "platform/engine/Signal.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {

// One device's side of a private table's deal: it answers the dealer's commitment with a seed
// of its own, keeps its own three cards and the dealer's verdicts, and once the dealer reveals
// its seeds recomputes the deck and checks everything it was told. A check that fails is
// logged as a warning and kept, with the revealed record, for the table to show.
class PrivateDealClient {
 public:
  enum class Check { Pending, Verified, Failed };
  struct Deal {
    int32_t number = 0;
    std::vector<int32_t> asked;  // the seats asked for seeds
    Bytes commitment;
    Bytes publicKey;
    bool seedSent = false;
    bool dealt = false;
    std::vector<int32_t> dealtSeats;
    int32_t mySeat = 0;
    Bytes myCards;      // pack indices
    Bytes mySignature;  // the dealer's over them; empty from a dealer that does not sign hands
    std::vector<PrivateDealVerdict> verdicts;
    // The deck the revealed seeds give (position -> pack index), once the reveal holds.
    std::vector<int> deck;
    // The seats whose hand as the dealer sent it has been held against that deck: this device's
    // own, and each one another device has shown with the dealer's signature.
    std::set<int32_t> handsChecked;
    // Hands shown before the reveal came (a late reveal); checked when it does.
    std::vector<PrivateDealHandShown> early;
    // The dealer's rank record of each hand it has shown this device, by seat.
    std::map<int32_t, std::string> ranks;
    // Seconds this device has waited on the dealer's answers to its own requests in this deal
    // (its start to its cards, a comparison to its verdict, its end to the final check): the
    // round trips a table its host deals does without. Counted only with a clock.
    double dealerWait = 0;
    double startAsked = -1, compareAsked = -1, finishAsked = -1;
    Check check = Check::Pending;
    std::string failure;  // why the check failed
    std::string record;   // the revealed record, as the dealer sent it
  };

  using SendFn = std::function<void(ClientMessage)>;
  using WarnFn = std::function<void(const std::string&)>;
  PrivateDealClient(SendFn send, WarnFn warn) : send_(std::move(send)), warn_(std::move(warn)) {}

  // Where this device's seeds come from: the cryptographic source unless a simulation sets one.
  std::function<cards::DealShuffle::Seed()> seedSource;
  // When set, only a dealer holding this key is trusted; otherwise the first key a room's dealer
  // shows is kept for the room, and a later deal signed by another one fails its check.
  std::optional<Bytes> trustedKey;
  // The device's clock, in seconds, for the waits on the dealer; none: they are not counted.
  std::function<double()> clock;
  // Off: this device does not answer commitments by itself (a test then sends its seed late).
  bool autoSeed = true;

  // ---- requests ----
  // The master: deal to these seats, in seat order.
  void Start(std::vector<int32_t> seats);
  // Sends this device's seed for the deal (once).
  void SendSeed(int32_t deal);
  void Compare(int32_t deal, PrivateCompareKind kind, int32_t requester, int32_t asked);
  // The master: the deal is over with these seats still in it.
  void Finish(int32_t deal, std::vector<int32_t> seatsIn);

  // A message from the dealer, in room `room`, for the device of player `localActor`.
  void Apply(const ServiceMessage& message, const std::string& room, ActorNumber localActor);
  // The device has left its room.
  void Clear();

  // The latest deal, or null.
  const Deal* Current() const { return deals_.empty() ? nullptr : &deals_.back(); }
  const Deal* Find(int32_t number) const;
  // The verdict of `kind` in the deal naming these seats (any order), or null.
  const PrivateDealVerdict* VerdictOf(int32_t deal, PrivateCompareKind kind, int32_t a = 0,
                                      int32_t b = 0) const;
  // Everything this device has been sent by the dealer, encoded, in order (a test's dump of
  // what a device could read from its own memory).
  bool keepInbox = false;
  const std::vector<Bytes>& Inbox() const { return inbox_; }

  Signal<const Deal&> OnCommitment;
  Signal<const Deal&> OnDealt;
  Signal<const Deal&, const PrivateDealVerdict&> OnVerdict;
  Signal<const Deal&> OnChecked;
  // The dealer's rank records of hands it has shown, checked against those hands.
  Signal<const Deal&, const PrivateDealRanks&> OnRanks;

  // The pack card at an index, "KH" form, for logs.
  static std::string CardText(uint8_t index);

 private:
  Deal* FindMutable(int32_t number);
  void Fail(Deal& deal, std::string why);
  void CheckReveal(Deal& deal, const PrivateDealReveal& reveal, const std::string& room);
  void TakeCards(Deal& deal, const std::vector<int32_t>& dealt, int32_t seat, const Bytes& cards,
                 const Bytes* signature, const std::string& room, ActorNumber localActor);
  // Holds a hand another device showed against the revealed deck; true when it changed the
  // deal's check.
  double Now() const { return clock ? clock() : -1; }
  // Adds the wait since `asked` (when it was asked, with a clock) and clears it.
  void Waited(Deal& deal, double& asked);
  void TakeRanks(Deal& deal, const PrivateDealRanks& ranks, const std::string& room);
  bool CheckShownHand(Deal& deal, const PrivateDealHandShown& shown, const std::string& room);

  SendFn send_;
  WarnFn warn_;
  std::deque<Deal> deals_;  // the last few, oldest first
  std::optional<Bytes> roomKey_;
  std::optional<double> startAsked_;  // this device's start, until its commitment comes
  std::vector<Bytes> inbox_;
};

}  // namespace platform::net
