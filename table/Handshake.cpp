#include "table/Handshake.h"

#include <algorithm>

#include "cards/cardPlayer.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/PrivateTable.h"
#include "table/ShowBtn.h"
#include "table/SpawnManager.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"

namespace table {

using platform::net::RpcInfo;

namespace {

// A request asked again by a new host needs this much of its time left, so that the answer
// reaches every device before the request lapses anywhere.
constexpr double kAskAgainMargin = 2.0;
// How often a request whose time ran out while the link was away is looked at again.
constexpr double kLapseRecheck = 0.1;

}  // namespace

PlayerController* Handshake::GetMyPlayer(platform::Device& device, const std::string& MyID) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  if (!manager)
    return nullptr;
  for (const auto& seat : manager->players)
    if (seat && std::to_string(seat->SeatId()) == MyID)
      return seat.Get();
  return nullptr;
}

PlayerController* Handshake::SeatOfPlayer(platform::Device& device, int32_t playerNumber) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  if (!manager)
    return nullptr;
  for (const auto& seat : manager->players)
    if (seat && seat->OwnerActor() == playerNumber)
      return seat.Get();
  return nullptr;
}

PlayerController* Handshake::FindNextPlayer(platform::Device& device, PlayerController& requester) {
  auto* spawns = SpawnManager::Instance.Get(device);
  if (!spawns || spawns->Count() == 0)
    return nullptr;
  const int start = std::max(0, spawns->PositionOf(requester));
  const int count = spawns->Count();
  for (int step = 1; step <= count; ++step) {
    PlayerController* candidate = spawns->CheckSideShowPlayerStatus((start + step) % count);
    if (candidate && candidate->OwnerActor() != requester.OwnerActor())
      return candidate;
  }
  return nullptr;
}

bool Handshake::ChipsKnown(const PlayerController& seat) {
  if (seat.isMine)
    return true;
  const auto* view = seat.View();
  if (!view)
    return false;
  const auto& data = view->InstantiationData();
  return data.size() >= 2 && std::holds_alternative<int32_t>(data[1]);
}

CardTurnManager* Handshake::Manager() const {
  return CardTurnManager::turnManager.Get(GetDevice());
}

bool Handshake::IsHost() const {
  auto* manager = Manager();
  return manager && manager->IsHost();
}

void Handshake::ConnectView() {
  if (auto* view = GetComponent<platform::net::NetworkView>())
    view_ = platform::Ref<platform::net::NetworkView>(*view);
  if (auto* net = platform::net::NetworkService::Of(GetDevice()))
    net->PrivateDeals().OnVerdict.Connect(
        *this,
        [this](const platform::net::PrivateDealClient::Deal&,
               const platform::net::PrivateDealVerdict& verdict) { OnPrivateVerdict(verdict); });
}

platform::net::PrivateCompareKind Handshake::CompareKind() const {
  return Describe().requestState == BettingState::Show
             ? platform::net::PrivateCompareKind::Show
             : platform::net::PrivateCompareKind::SideShow;
}

bool Handshake::AnswerPrivately(int32_t challengerId, std::function<void()> answer) {
  auto* deals = PrivateTable::Deals(GetDevice());
  auto* manager = Manager();
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!deals || !manager || !net)
    return false;
  PlayerController* requester = SeatOfPlayer(GetDevice(), challengerId);
  PlayerController* own = SeatOfPlayer(GetDevice(), net->LocalActor());
  if (!requester || !own || requester == own) {
    Log().Warning(std::string(Describe().perform) + " not asked of the dealer: player " +
                  std::to_string(challengerId) + " or this device has no seat in the deal");
    return true;
  }
  std::erase_if(privateAnswers_,
                [&](const PrivateAnswer& a) { return a.deal != manager->privateDeal; });
  privateAnswers_.push_back(
      {manager->privateDeal, requester->SeatId(), own->SeatId(), std::move(answer)});
  deals->Compare(manager->privateDeal, CompareKind(), requester->SeatId(), own->SeatId());
  return true;
}

void Handshake::OnPrivateVerdict(const platform::net::PrivateDealVerdict& verdict) {
  if (verdict.kind != static_cast<int32_t>(CompareKind()) || verdict.seats.size() != 2)
    return;
  for (auto it = privateAnswers_.begin(); it != privateAnswers_.end(); ++it)
    if (it->deal == verdict.deal && it->requesterSeat == verdict.seats[0] &&
        it->askedSeat == verdict.seats[1]) {
      auto answer = std::move(it->answer);
      privateAnswers_.erase(it);
      if (answer)
        answer();
      return;
    }
}

std::string Handshake::DealerDisagrees(int32_t seatId) const {
  auto* deals = PrivateTable::Checking(const_cast<Handshake*>(this)->GetDevice());
  auto* manager = Manager();
  if (!deals || !manager)
    return {};
  const auto* deal = deals->Find(manager->privateDeal);
  const bool show = CompareKind() == platform::net::PrivateCompareKind::Show;
  // A seat may win several side shows of a deal but lose only one (the dealer compares a loser
  // no more): the outcome holds when any of the seat's verdicts gives it.
  std::string why;
  for (const auto& v : deal->verdicts) {
    if (v.kind != static_cast<int32_t>(CompareKind()) ||
        std::find(v.seats.begin(), v.seats.end(), seatId) == v.seats.end())
      continue;
    // A show names its winner; a side show names the seat that packs.
    if (show ? v.winner == seatId : v.winner != seatId)
      return {};
    why = "the dealer's verdict gives seat " + std::to_string(v.winner) + " the hand";
  }
  if (!why.empty())
    return why;
  return "the dealer compared no hand of seat " + std::to_string(seatId);
}

size_t Handshake::PendingCount() const {
  auto* manager = Manager();
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
    return manager && r.second.deal == manager->dealNumber;
  }));
}

Handshake::Request* Handshake::TakeRequest(const std::string& IDName, const RpcInfo& info) {
  auto* manager = Manager();
  if (!manager)
    return nullptr;
  const Kind& kind = Describe();
  PlayerController* requester = GetMyPlayer(GetDevice(), IDName);
  auto refuse = [&](const std::string& why) -> Request* {
    Log().Warning(std::string(kind.request) + " dropped: seat " + IDName + " " + why);
    return nullptr;
  };
  // Only the seat's own device may ask, only on the seat's turn, and only for what the turn
  // list allows and the chips cover: a request out of turn would settle hands that were never
  // put to the player on turn.
  if (!requester)
    return refuse("is not in the deal");
  if (requester->OwnerActor() != info.sender)
    return refuse("is not the sender's");
  if (manager->isAllShowDown || manager->isWinnerCheck || manager->dealSettled ||
      manager->currentGameState != cards::GameState::IsGameStarted)
    return refuse("asked after the deal's end");
  if (!requester->isTurn)
    return refuse("does not hold the turn");
  if (requester->showPending)
    return refuse("has a request under way");
  const size_t inDeal = static_cast<size_t>(std::count_if(
      manager->players.begin(), manager->players.end(),
      [](const auto& seat) { return seat && seat->bettingState != BettingState::Fold; }));
  if (!FitsTurnList(inDeal))
    return refuse("asked with " + std::to_string(inDeal) + " players in the deal");
  const int32_t stake = Stake(*requester);
  if (ChipsKnown(*requester) && !CardTurnManager::Covers(*requester, stake))
    return refuse("holds " + std::to_string(requester->myChips) + ", short of " +
                  std::to_string(stake));

  if (manager->m_showBtn)
    manager->m_showBtn->gameObject().SetActive(false);
  if (manager->callButton)
    manager->callButton->SetActive(false);
  requester->showPending = true;
  requester->showPerformed = false;
  const int32_t challengerId = requester->OwnerActor();
  Request& request = requests_[challengerId];
  request = Request{};
  request.requester = platform::Ref<PlayerController>(*requester);
  request.before = requester->bettingState;
  request.callBefore = requester->currentCallAmount;
  request.at = GetDevice().GetClock().RealTime();
  request.deal = manager->dealNumber;
  const double at = request.at;
  // Every device lets an unanswered request go after the same time, so an answer that comes
  // later is refused everywhere alike and the requester plays on with its turn.
  Invoke(std::string(kind.request) + "Lapse" + std::to_string(challengerId),
         TableRules::kHandshakeTimeout, [this, challengerId, at] { Lapse(challengerId, at); });
  if (IsHost())
    Ask(challengerId, request);
  return &request;
}

void Handshake::Ask(int32_t challengerId, Request& request) {
  PlayerController* requester = request.requester.Get();
  if (!requester || !view_)
    return;
  requester->bettingState = Describe().requestState;
  PlayerController* asked = FindNextPlayer(GetDevice(), *requester);
  if (!asked) {
    Log().Warning(std::string(Describe().request) + ": no seat can be asked");
    return;
  }
  request.askedActor = asked->OwnerActor();
  view_->RpcTo(request.askedActor, TableMessageCatalogue::Get(Describe().ask), {challengerId});
}

void Handshake::Lapse(int32_t challengerId, double at) {
  auto it = requests_.find(challengerId);
  if (it == requests_.end() || it->second.at != at || it->second.performed)
    return;
  // A device whose link is down, or that is still taking in what it missed, cannot tell
  // whether the answer came in time: the others may have it already, and it may be in what
  // this device is yet to take in (a host that let the request go then would never settle a
  // show the others wait on). It decides once it has caught up.
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && net->LinkAway()) {
    Invoke(std::string(Describe().request) + "Lapse" + std::to_string(challengerId), kLapseRecheck,
           [this, challengerId, at] { Lapse(challengerId, at); });
    return;
  }
  if (PlayerController* requester = it->second.requester.Get()) {
    Log().Warning(std::string(Describe().request) + " of seat " +
                  std::to_string(requester->SeatId()) + " unanswered; the turn goes on");
    requester->showPending = false;
    // Back to what the seat was, or to seen if it looked at its cards meanwhile.
    if (requester->bettingState == Describe().requestState)
      requester->bettingState = requester->currentCallAmount != it->second.callBefore
                                    ? BettingState::Seen
                                    : it->second.before;
  }
  requests_.erase(it);
}

Handshake::Request* Handshake::TakePerform(int32_t challengerId, int32_t challengedId,
                                           const RpcInfo& info, PlayerController*& asked) {
  const Kind& kind = Describe();
  auto refuse = [&](const std::string& why) -> Request* {
    Log().Warning(std::string(kind.perform) + " dropped: " + why);
    return nullptr;
  };
  // The answer is the asked player's to give, and only to a request that is waiting for one.
  if (info.sender != challengedId)
    return refuse("sent by player " + std::to_string(info.sender) + ", not by the asked player " +
                  std::to_string(challengedId));
  PlayerController* requester = SeatOfPlayer(GetDevice(), challengerId);
  asked = SeatOfPlayer(GetDevice(), challengedId);
  if (!requester || !asked || requester == asked)
    return refuse("player " + std::to_string(challengerId) + " or " + std::to_string(challengedId) +
                  " has no seat in the deal");
  auto* manager = Manager();
  auto it = requests_.find(challengerId);
  if (!manager || it == requests_.end() || it->second.performed ||
      it->second.deal != manager->dealNumber || it->second.requester.Get() != requester ||
      !requester->showPending)
    return refuse("no request of player " + std::to_string(challengerId) + " is waiting");
  // At a private table no device holds the other hand: the dealer's verdict is the comparison,
  // and an answer it has not compared is no answer.
  const platform::net::PrivateDealVerdict* verdict = nullptr;
  if (PrivateTable::Checking(GetDevice())) {
    verdict =
        PrivateTable::Verdict(GetDevice(), CompareKind(), requester->SeatId(), asked->SeatId());
    if (!verdict)
      return refuse("the dealer compared no hands of players " + std::to_string(challengerId) +
                    " and " + std::to_string(challengedId));
  }
  Request& request = it->second;
  request.performed = true;
  request.askedActor = challengedId;
  request.askedSeat = asked->SeatId();
  requester->showPerformed = true;
  if (verdict)
    request.result = verdict->winner == requester->SeatId() ? 1 : -1;
  else
    request.result = requester->m_cardPlayer && asked->m_cardPlayer
                         ? cards::cardPlayer::CompareHands(*requester->m_cardPlayer.Get(),
                                                           *asked->m_cardPlayer.Get())
                         : -1;
  request.outcomeSeat = Outcome(request, *requester, *asked);
  return &request;
}

Handshake::Request* Handshake::TakeOutcome(int32_t seatId) {
  auto* manager = Manager();
  for (auto& [challengerId, request] : requests_)
    if (manager && request.deal == manager->dealNumber && request.performed && !request.decided &&
        request.requester &&
        (request.requester->SeatId() == seatId || request.askedSeat == seatId)) {
      if (request.outcomeSeat != seatId)
        Log().Warning("The host names seat " + std::to_string(seatId) + ", this device seat " +
                      std::to_string(request.outcomeSeat) + "; the host's word holds");
      request.decided = true;
      return &request;
    }
  return nullptr;
}

bool Handshake::TakeAsk(int32_t challengerId) {
  auto* manager = Manager();
  auto it = requests_.find(challengerId);
  if (it == requests_.end() || !manager || it->second.deal != manager->dealNumber)
    return true;  // not taken here: the host's question is answered all the same
  if (it->second.answered || it->second.performed) {
    Log().Warning(std::string(Describe().ask) + " of player " + std::to_string(challengerId) +
                  " already answered");
    return false;
  }
  it->second.answered = true;
  return true;
}

void Handshake::Forget(int32_t challengerId) {
  auto* manager = Manager();
  std::erase_if(requests_, [&](const auto& r) {
    return r.first == challengerId || !manager || r.second.deal != manager->dealNumber;
  });
}

void Handshake::OnBecameHost() {
  auto* manager = Manager();
  if (!manager || !IsHost())
    return;
  const double now = GetDevice().GetClock().RealTime();
  for (auto& [challengerId, request] : requests_) {
    if (request.deal != manager->dealNumber || !request.requester)
      continue;
    if (request.performed && !request.decided) {
      // Answered and compared, but no outcome came from the old host.
      Log().Info(std::string(Describe().perform) + " of player " + std::to_string(challengerId) +
                 " settled by the new host");
      AnnounceOutcome(request);
    } else if (!request.performed &&
               now - request.at < TableRules::kHandshakeTimeout - kAskAgainMargin) {
      // The old host may have gone before it asked anybody; an asked player that already
      // answered is refused the second time, everywhere.
      Ask(challengerId, request);
    }
  }
}

}  // namespace table
