#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/net/NetworkView.h"
#include "platform/net/PrivateDealClient.h"
#include "table/BettingState.h"

namespace platform {
class Device;
}

namespace table {

class CardTurnManager;
class PlayerController;

// The exchange a show and a side show share. The requester's device asks on the table object,
// the host asks one other player, that player's device answers to all, every device compares
// the two hands, and the host announces the outcome (the show's winner, the side show's loser).
//
// Every step is checked on every device with what every device knows, so a request the rules
// do not allow is refused alike everywhere. A request nobody answers lapses on every device
// after the same time, so a late answer is refused everywhere too. And a device that becomes
// the host finishes the step its predecessor left: it asks again for a request that may never
// have been asked, and announces an outcome that may never have been announced.
class Handshake : public platform::Component {
 public:
  // The seat search: the first seat after `requester` in this device's seating that may be
  // asked, or null.
  static PlayerController* FindNextPlayer(platform::Device& device, PlayerController& requester);
  // The seat of the turn list with this id as text, or null.
  static PlayerController* GetMyPlayer(platform::Device& device, const std::string& MyID);
  // The seat of the turn list whose owner is this player, or null.
  static PlayerController* SeatOfPlayer(platform::Device& device, int32_t playerNumber);
  // Whether this device knows the seat's chips: its own, or ones the seat's device announced
  // when the seat was made. A device that announces none is not refused for it.
  static bool ChipsKnown(const PlayerController& seat);

  // Requests of the running deal still being settled here.
  size_t PendingCount() const;
  // This device has become the room host.
  void OnBecameHost();

 protected:
  // What tells a show from a side show.
  struct Kind {
    const char* request;  // the requester's message, for the log
    const char* ask;      // the host's question to the asked player
    const char* perform;  // the asked player's answer, for the log
    BettingState requestState;
  };

  // One request, by the requester's player number.
  struct Request {
    platform::Ref<PlayerController> requester;
    BettingState before = BettingState::None;  // the requester's state when it asked
    int32_t callBefore = 0;                    // and its stake then
    double at = 0;                             // when this device took it
    int64_t deal = 0;
    bool performed = false;  // answered and compared here
    bool decided = false;    // the host's outcome arrived here
    bool charged = false;    // the requester's part after the outcome has run here
    bool answered = false;   // this device, the asked one, has answered it
    int32_t askedActor = 0;
    int32_t askedSeat = 0;
    int32_t outcomeSeat = 0;  // the seat the outcome names
    int result = 0;           // 1 requester wins, -1 the asked player wins
  };

  virtual const Kind& Describe() const = 0;
  // Whether the request fits the turn list (a show: exactly two; a side show: more).
  virtual bool FitsTurnList(size_t inDeal) const = 0;
  // What the request may cost the requester.
  virtual int32_t Stake(const PlayerController& requester) const = 0;
  // The host sends the outcome of a performed request.
  virtual void AnnounceOutcome(const Request& request) = 0;

  void ConnectView();
  // A request as it arrives on any device: the named seat's own, on its turn, allowed by the
  // turn list and covered by its chips. Records it, holds the seat's turn, and on the host
  // asks the next seat. Null when refused.
  Request* TakeRequest(const std::string& IDName, const platform::net::RpcInfo& info);
  // An answer as it arrives on any device: from the asked player, to a request waiting here.
  // Compares the hands and records the outcome seat (`Outcome`). Null when refused.
  Request* TakePerform(int32_t challengerId, int32_t challengedId,
                       const platform::net::RpcInfo& info, PlayerController*& asked);
  // The host's outcome naming `seatId` arrives: the performed request of one of that seat's
  // hands that it settles, or null when none waits for one (a second outcome of it).
  Request* TakeOutcome(int32_t seatId);
  // This device is asked to answer: false when it has answered this request already (a new
  // host asks again when it cannot know whether its predecessor had asked).
  bool TakeAsk(int32_t challengerId);
  // Drops what is settled here and what belongs to an earlier deal.
  void Forget(int32_t challengerId);
  // The seat an outcome names, from a compared request.
  virtual int32_t Outcome(const Request& request, PlayerController& requester,
                          PlayerController& asked) const = 0;

  CardTurnManager* Manager() const;
  bool IsHost() const;

  // Private tables: the dealer compares the hands. The asked device has it compare them first
  // and gives its answer once the verdict has come, so every device holds the verdict before the
  // answer; an outcome the host names is taken only when the verdict agrees.
  platform::net::PrivateCompareKind CompareKind() const;
  // Asks the dealer to compare the requester's hand with this device's; `answer` runs when its
  // verdict arrives. False when this is no private table (answer at once, as ever).
  bool AnswerPrivately(int32_t challengerId, std::function<void()> answer);
  // At a private table: why the dealer's verdicts do not let `seatId` be this deal's outcome,
  // or empty when they do (and always at a table its host deals).
  std::string DealerDisagrees(int32_t seatId) const;

  platform::Ref<platform::net::NetworkView> view_;
  std::map<int32_t, Request> requests_;

 private:
  void Ask(int32_t challengerId, Request& request);
  void OnPrivateVerdict(const platform::net::PrivateDealVerdict& verdict);
  struct PrivateAnswer {
    int32_t deal = 0;
    int32_t requesterSeat = 0;
    int32_t askedSeat = 0;
    std::function<void()> answer;
  };
  std::vector<PrivateAnswer> privateAnswers_;
  void Lapse(int32_t challengerId, double at);
};

}  // namespace table
