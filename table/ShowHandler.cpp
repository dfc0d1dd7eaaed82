#include "table/ShowHandler.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/SideShowAnouncePanel.h"
#include "table/SideShowPanel.h"
#include "table/TableMessageCatalogue.h"

namespace table {

using platform::net::RpcInfo;
using platform::net::WireArgs;

void ShowHandler::Awake() {
  if (sideShowWinningPanel)
    sideShowWinningPanel->gameObject().SetActive(false);
  auto* view = GetComponent<platform::net::NetworkView>();
  if (!view)
    return;
  ConnectView();
  view->AddHandler(*this, TableMessageCatalogue::Get("UpdatedRequestShow"),
                   [this](const WireArgs& a, const RpcInfo& info) {
                     UpdatedRequestShow(std::get<std::string>(a[0]), info);
                   });
  view->AddHandler(*this, TableMessageCatalogue::Get("UpdatedReceiveShowRequest"),
                   [this](const WireArgs& a, const RpcInfo&) {
                     UpdatedReceiveShowRequest(std::get<int32_t>(a[0]));
                   });
  view->AddHandler(*this, TableMessageCatalogue::Get("UpdatedPerformShow"),
                   [this](const WireArgs& a, const RpcInfo& info) {
                     UpdatedPerformShow(std::get<int32_t>(a[0]), std::get<int32_t>(a[1]), info);
                   });
  view->AddHandler(
      *this, TableMessageCatalogue::Get("SetShowWinner"),
      [this](const WireArgs& a, const RpcInfo&) { SetShowWinner(std::get<int32_t>(a[0])); });
}

const Handshake::Kind& ShowHandler::Describe() const {
  static const Kind kind{"UpdatedRequestShow", "UpdatedReceiveShowRequest", "UpdatedPerformShow",
                         BettingState::Show};
  return kind;
}

int32_t ShowHandler::Stake(const PlayerController& requester) const {
  return requester.currentCallAmount;
}

int32_t ShowHandler::Outcome(const Request& request, PlayerController& requester,
                             PlayerController& asked) const {
  // A complete tie goes to the asked player.
  return request.result == 1 ? requester.SeatId() : asked.SeatId();
}

void ShowHandler::AnnounceOutcome(const Request& request) {
  if (view_)
    view_->Rpc(TableMessageCatalogue::Get("SetShowWinner"), {request.outcomeSeat});
}

void ShowHandler::UpdatedRequestShow(const std::string& IDName, const RpcInfo& info) {
  if (Request* request = TakeRequest(IDName, info))
    challengerId_ = request->requester ? request->requester->OwnerActor() : 0;
}

void ShowHandler::UpdatedReceiveShowRequest(int32_t challengerId) {
  if (sideShowPanel && TakeAsk(challengerId))
    UpdatedRespondToShow(true, challengerId);
}

void ShowHandler::UpdatedRespondToShow(bool accepted, int32_t challengerId) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !view_)
    return;
  if (accepted) {
    auto answer = [this, challengerId] {
      auto* n = platform::net::NetworkService::Of(GetDevice());
      if (n && view_)
        view_->Rpc(TableMessageCatalogue::Get("UpdatedPerformShow"),
                   {challengerId, static_cast<int32_t>(n->LocalActor())});
    };
    if (!AnswerPrivately(challengerId, answer))
      answer();
  } else
    view_->Rpc(TableMessageCatalogue::Get("NotifySideshowRejected"), {challengerId});
}

void ShowHandler::UpdatedPerformShow(int32_t challengerId, int32_t challengedId,
                                     const RpcInfo& info) {
  WinnerPlayer_ = {};
  PlayerController* asked = nullptr;
  Request* request = TakePerform(challengerId, challengedId, info, asked);
  if (!request)
    return;
  PlayerController* requester = request->requester.Get();
  challenger_ = platform::Ref<PlayerController>(*requester);
  challengerId_ = challengerId;
  challengedId_ = challengedId;
  requester->bettingState = asked->bettingState = BettingState::Show;
  requester->isTurn = asked->isTurn = false;
  result = request->result;
  WinnerPlayer_ = platform::Ref<PlayerController>(result == 1 ? *requester : *asked);
  if (IsHost())
    AnnounceOutcome(*request);
}

void ShowHandler::SetShowWinner(int32_t FoldID) {
  auto* manager = Manager();
  if (!manager)
    return;
  if (const std::string why = DealerDisagrees(FoldID); !why.empty()) {
    Log().Warning("SetShowWinner for seat " + std::to_string(FoldID) + " refused: " + why);
    return;
  }
  // One verdict per deal: a new host that named the winner again, because it could not know
  // whether its predecessor had, must not charge the requester twice.
  if (decidedDeal_ == manager->dealNumber) {
    Log().Warning("SetShowWinner dropped: this deal's show winner is already named");
    return;
  }
  decidedDeal_ = manager->dealNumber;
  Request* request = TakeOutcome(FoldID);
  if (!request)
    Log().Warning("SetShowWinner for seat " + std::to_string(FoldID) +
                  " with no show compared on this device");
  challenger_ = request ? request->requester : platform::Ref<PlayerController>();
  manager->SetWnnerData(FoldID);
  // Whoever pays the pot (this host, or the one after it) waits for the show stake first; the
  // requester's device sends it only after this verdict reaches it.
  if (challenger_ && !challenger_->isMine)
    manager->pendingShowStakeSeat = challenger_->SeatId();
  const int64_t deal = manager->dealNumber;
  Invoke("RaiseMoney", 0.1, [this, deal] { RaiseMoney(deal); });
}

void ShowHandler::RaiseMoney(int64_t deal) {
  CancelInvoke("RaiseMoney");
  auto* manager = Manager();
  if (!manager)
    return;
  const std::string id = challenger_ ? std::to_string(challenger_->SeatId()) : std::string();
  if (challenger_) {
    challenger_->showPending = false;
    Forget(challenger_->OwnerActor());
  }
  // A phone back from a dropped link takes the end of a deal and the start of the next in one
  // go: by now the next deal may be in play here, and its seats are not the show's. The show's
  // deal has been paid without the stake that was still to come (its host waits only so long).
  if (manager->dealNumber != deal) {
    Log().Warning("Show of seat " + id + " not settled here: the next deal has started");
    return;
  }
  const auto seats = manager->playerControllers;
  for (const auto& seat : seats)
    if (seat)
      seat->CallShow(id);
}

}  // namespace table
