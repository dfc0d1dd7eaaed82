/*
 * Runs the side show on this device, from request to payment. The asked device answers through its
 * panel, the answer reaches every device as "PerformSideshow", and each compares the hands while
 * the host alone names the seat that packs. Two events then have to happen, in either order: the
 * result has had its time on show (RaiseMoney) and the loser has been named (FoldFromSideShow1).
 * Each of them calls Settle, which acts once both are marked on the request, so the requester
 * neither plays on nor pays early. Requests are looked up by the requester's actor number, while
 * the pack message carries a seat id.
 */
#include "table/SideShowHandler.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/SideShowAnouncePanel.h"
#include "table/SideShowPanel.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "ui/AudioController.h"

namespace table {

using platform::net::RpcInfo;
using platform::net::WireArgs;

void SideShowHandler::Awake() {
  if (sideShowWinningPanel)
    sideShowWinningPanel->gameObject().SetActive(false);
  auto* view = GetComponent<platform::net::NetworkView>();
  if (!view)
    return;
  ConnectView();
  // The handlers index their arguments and call std::get without checks because the catalogue
  // fixes the count and types, and the network layer drops a call that does not match. Changing a
  // declaration there means changing the std::get here too, since std::get on another type throws.
  view->AddHandler(*this, TableMessageCatalogue::Get("RequestSideshow"),
                   [this](const WireArgs& a, const RpcInfo& info) {
                     RequestSideshow(std::get<std::string>(a[0]), info);
                   });
  view->AddHandler(*this, TableMessageCatalogue::Get("ReceiveSideshowRequest"),
                   [this](const WireArgs& a, const RpcInfo&) {
                     ReceiveSideshowRequest(std::get<int32_t>(a[0]));
                   });
  view->AddHandler(*this, TableMessageCatalogue::Get("PerformSideshow"),
                   [this](const WireArgs& a, const RpcInfo& info) {
                     PerformSideshow(std::get<int32_t>(a[0]), std::get<int32_t>(a[1]), info);
                   });
  view->AddHandler(*this, TableMessageCatalogue::Get("AnnounceSideshowResult"),
                   [this](const WireArgs& a, const RpcInfo&) {
                     AnnounceSideshowResult(std::get<std::string>(a[0]));
                   });
  view->AddHandler(
      *this, TableMessageCatalogue::Get("FoldFromSideShow1"),
      [this](const WireArgs& a, const RpcInfo&) { FoldFromSideShow1(std::get<int32_t>(a[0])); });
  view->AddHandler(*this, TableMessageCatalogue::Get("NotifySideshowRejected"),
                   [](const WireArgs&, const RpcInfo&) {});
}

const Handshake::Kind& SideShowHandler::Describe() const {
  static const Kind kind{"RequestSideshow", "ReceiveSideshowRequest", "PerformSideshow",
                         BettingState::SideShow};
  return kind;
}

// A stake of 4 gives the minimum of 10, and a stake of 25 stays 25. Settle computes the charge by
// the same rule, then caps it at the chips held.
int32_t SideShowHandler::Stake(const PlayerController& requester) const {
  return TableRules::CallAmount(requester.currentCallAmount);
}

// Only a result of 1 packs the asked seat; every other value goes against the requester.
// PerformSideshow and Settle split the cases the same way and have to stay in step with this.
int32_t SideShowHandler::Outcome(const Request& request, PlayerController& requester,
                                 PlayerController& asked) const {
  // The outcome a side show announces is the seat that packs.
  return request.result == 1 ? asked.SeatId() : requester.SeatId();
}

// The catalogue lets only the host send this message, which is why PerformSideshow checks IsHost
// first.
void SideShowHandler::AnnounceOutcome(const Request& request) {
  if (view_)
    view_->Rpc(TableMessageCatalogue::Get("FoldFromSideShow1"), {request.outcomeSeat});
}

void SideShowHandler::RequestSideshow(const std::string& IDName, const RpcInfo& info) {
  TakeRequest(IDName, info);
}

void SideShowHandler::ReceiveSideshowRequest(int32_t challengerId) {
  // ActivatePanel accepts at once, so the answer is already under way before this call returns.
  // TakeAsk therefore has to come first, and without a panel the ask is not taken at all.
  if (sideShowPanel && TakeAsk(challengerId))
    sideShowPanel->ActivatePanel(challengerId, true);
}

void SideShowHandler::RespondToSideshow(bool accepted, int32_t challengerId) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !view_)
    return;
  if (accepted) {
    // The answer may run later than this call, so it captures only the id and looks up the network
    // service and the view again when it runs.
    auto answer = [this, challengerId] {
      auto* n = platform::net::NetworkService::Of(GetDevice());
      if (n && view_)
        view_->Rpc(TableMessageCatalogue::Get("PerformSideshow"),
                   {challengerId, static_cast<int32_t>(n->LocalActor())});
    };
    // False means no private answer is being prepared, and the plain one goes out immediately.
    if (!AnswerPrivately(challengerId, answer))
      answer();
  } else
    view_->Rpc(TableMessageCatalogue::Get("NotifySideshowRejected"), {challengerId});
}

void SideShowHandler::PerformSideshow(int32_t challengerId, int32_t challengedId,
                                      const RpcInfo& info) {
  PlayerController* asked = nullptr;
  // A null request means this answer is not to be acted on; otherwise asked has been filled in as
  // well.
  Request* request = TakePerform(challengerId, challengedId, info, asked);
  if (!request)
    return;
  PlayerController* requester = request->requester.Get();
  result = request->result;
  const std::string message =
      (result == 1 ? requester->NickName() : asked->NickName()) + " wins the sideshow.";
  // These are actor numbers, used for the labels and the charge; the seat to pack comes from
  // Outcome.
  const int32_t loser = result == 1 ? challengedId : challengerId;
  // The two players see both hands on the announce panel; a device whose player is in neither seat
  // sends the text message instead.
  if (requester->isMine || asked->isMine) {
    if (sideShowAnnouncePanel) {
      sideShowAnnouncePanel->UpdatePlayerInfo(requester, 0,
                                              challengerId == loser ? "Loser" : "Winner");
      sideShowAnnouncePanel->UpdatePlayerInfo(asked, 1, challengedId == loser ? "Loser" : "Winner");
      sideShowAnnouncePanel->gameObject().SetActive(true);
    }
  } else if (view_) {
    view_->Rpc(TableMessageCatalogue::Get("AnnounceSideshowResult"), {message});
  }
  if (auto* audio = ui::AudioController::instance.Get(GetDevice()))
    audio->PlaySideShowSound();
  auto* manager = Manager();
  if (manager && manager->callButton)
    manager->callButton->SetActive(false);
  // A requester who lost pays its charge once the result has been on show; if the side show
  // ended the deal, whichever device pays the pot waits for that charge first.
  if (manager && loser == challengerId && requester->myChips > 0)
    manager->pendingSideShowChargeSeat = requester->SeatId();
  if (IsHost())
    AnnounceOutcome(*request);
  // The extra 0.1 lets the display time run out first. Without a panel the wait is 3.0 + 0.1 = 3.1
  // seconds.
  const double delay = (sideShowAnnouncePanel ? sideShowAnnouncePanel->activeTime : 3.0) + 0.1;
  // The id in the timer's name keeps the timers of different requesters apart. The callback holds
  // the id rather than the request, which may be gone by then.
  Invoke("RaiseMoney" + std::to_string(challengerId), delay,
         [this, challengerId] { RaiseMoney(challengerId); });
}

void SideShowHandler::AnnounceSideshowResult(const std::string& resultMessage) {
  // The two players already have the result in front of them, so the text is not shown over it.
  if (sideShowAnnouncePanel && sideShowAnnouncePanel->gameObject().activeSelf())
    return;
  if (!sideShowWinningPanel)
    return;
  sideShowWinningPanel->gameObject().SetActive(true);
  sideShowWinningPanel->DisplaySideShowResult(resultMessage);
}

void SideShowHandler::FoldFromSideShow1(int32_t FoldID) {
  // An empty string means no objection. A refusal returns before the request is touched.
  if (const std::string why = DealerDisagrees(FoldID); !why.empty()) {
    Log().Warning("FoldFromSideShow1 for seat " + std::to_string(FoldID) + " refused: " + why);
    return;
  }
  Request* request = TakeOutcome(FoldID);
  // Taken before the seat is packed; 0 stands for no request or no requester, and then nothing is
  // settled.
  const int32_t challengerId = request && request->requester ? request->requester->OwnerActor() : 0;
  if (auto* manager = Manager()) {
    // A copy, so the loop does not depend on manager->players staying unchanged while a seat
    // packs.
    const auto seats = manager->players;
    for (const auto& seat : seats) {
      if (!seat || seat->SeatId() != FoldID)
        continue;
      // A new host names the loser again when it cannot know whether its predecessor had.
      if (seat->bettingState == BettingState::Fold)
        Log().Warning("FoldFromSideShow1 dropped: seat " + std::to_string(FoldID) +
                      " is already packed");
      else
        seat->FoldFromSideShow(FoldID);
    }
  }
  Log().Info(
      "================================================= Fold From Side Show "
      "================================================== ");
  // Comes after the pack, so the requester never acts beside a loser still in the deal. If the
  // result is still on show, Settle returns and RaiseMoney finishes the work.
  if (challengerId != 0)
    Settle(challengerId);
}

void SideShowHandler::RaiseMoney(int32_t challengerId) {
  auto it = requests_.find(challengerId);
  if (it == requests_.end())
    return;
  // No chips move here: the flag only records that the display time is over, which is half of what
  // Settle requires.
  it->second.charged = true;  // shown for its time
  if (it->second.decided) {
    Settle(challengerId);
    return;
  }
  // The loser is not packed yet: its host went before naming it, and the next host will. The
  // requester's turn waits for that rather than playing on beside a seat that is to pack; if
  // no word comes at all, this device settles by its own comparison.
  Invoke("SettleLate" + std::to_string(challengerId), TableRules::kHandshakeTimeout,
         [this, challengerId] {
           // Searched again because the request may have been settled during the wait, which would
           // leave the earlier iterator invalid.
           auto late = requests_.find(challengerId);
           if (late == requests_.end())
             return;
           Log().Warning("Side show of player " + std::to_string(challengerId) +
                         ": no loser named; settled by this device's comparison");
           // Without this Settle would return at its first check.
           late->second.decided = true;
           Settle(challengerId);
         });
}

// Callable from either event and more than once: it does nothing until both flags are set, and
// nothing again once the request is forgotten.
void SideShowHandler::Settle(int32_t challengerId) {
  auto it = requests_.find(challengerId);
  if (it == requests_.end() || !it->second.charged || !it->second.decided)
    return;
  CancelInvoke("SettleLate" + std::to_string(challengerId));
  // Copied because its fields are still needed after Forget.
  const Request entry = it->second;
  Forget(challengerId);
  PlayerController* requester = entry.requester.Get();
  if (!requester)
    return;
  requester->showPending = false;
  // Only a seat still marked as in the side show gets its earlier state back; one that has packed
  // meanwhile stays packed.
  if (requester->bettingState == BettingState::SideShow)
    requester->bettingState = entry.before;
  // Every device clears the state above, but only the requester's own device calls or pays.
  if (!requester->isMine)
    return;
  auto* manager = Manager();
  if (entry.result == 1) {
    if (manager)
      manager->PlayerCall();
  } else {
    // The charge, never more than the chips hold (the side show is offered only when they
    // cover it).
    const int32_t amount =
        std::min(TableRules::CallAmount(requester->currentCallAmount), requester->myChips);
    // A stake of 40 with 25 chips left sends 25; with no chips nothing is sent.
    if (amount > 0)
      requester->Send("RaiseMoneyFromSideShow", {amount});
  }
}

}  // namespace table
