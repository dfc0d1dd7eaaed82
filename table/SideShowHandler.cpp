#include "table/SideShowHandler.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/ShowBtn.h"
#include "table/ShowHandler.h"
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
  view_ = platform::Ref<platform::net::NetworkView>(*view);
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

void SideShowHandler::RequestSideshow(const std::string& IDName, const RpcInfo& info) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  PlayerController* requester = ShowHandler::GetMyPlayer(GetDevice(), IDName);
  if (!requester || requester->OwnerActor() != info.sender) {
    Log().Warning("RequestSideshow dropped: seat " + IDName +
                  (requester ? " is not the sender's" : " is not in the deal"));
    return;
  }
  if (manager->m_showBtn)
    manager->m_showBtn->gameObject().SetActive(false);
  if (manager->callButton)
    manager->callButton->SetActive(false);
  requester->showPending = true;
  requester->showPerformed = false;
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->IsMasterClient())
    return;
  requester->bettingState = BettingState::SideShow;
  PlayerController* asked = ShowHandler::FindNextPlayer(GetDevice(), *requester);
  if (!asked) {
    Log().Warning("Side show: no seat can be asked");
    return;
  }
  view_->RpcTo(asked->OwnerActor(), TableMessageCatalogue::Get("ReceiveSideshowRequest"),
               {static_cast<int32_t>(requester->OwnerActor())});
}

void SideShowHandler::ReceiveSideshowRequest(int32_t challengerId) {
  if (sideShowPanel)
    sideShowPanel->ActivatePanel(challengerId, true);
}

void SideShowHandler::RespondToSideshow(bool accepted, int32_t challengerId) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !view_)
    return;
  if (accepted)
    view_->Rpc(TableMessageCatalogue::Get("PerformSideshow"),
               {challengerId, static_cast<int32_t>(net->LocalActor())});
  else
    view_->Rpc(TableMessageCatalogue::Get("NotifySideshowRejected"), {challengerId});
}

void SideShowHandler::PerformSideshow(int32_t challengerId, int32_t challengedId,
                                      const RpcInfo& info) {
  if (info.sender != challengedId) {
    Log().Warning("PerformSideshow dropped: sent by player " + std::to_string(info.sender) +
                  ", not by the asked player " + std::to_string(challengedId));
    return;
  }
  PlayerController* requester = ShowHandler::SeatOfPlayer(GetDevice(), challengerId);
  PlayerController* asked = ShowHandler::SeatOfPlayer(GetDevice(), challengedId);
  if (!requester || !asked || requester == asked)
    return;
  if (!requester->showPending || requester->showPerformed) {
    Log().Warning("PerformSideshow dropped: no side-show request of player " +
                  std::to_string(challengerId) + " is waiting");
    return;
  }
  requester->showPerformed = true;
  result = requester->m_cardPlayer && asked->m_cardPlayer
               ? cards::cardPlayer::CompareHands(*requester->m_cardPlayer.Get(),
                                                 *asked->m_cardPlayer.Get())
               : -1;
  const std::string message =
      (result == 1 ? requester->NickName() : asked->NickName()) + " wins the sideshow.";
  const int32_t loser = result == 1 ? challengedId : challengerId;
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
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (manager && manager->callButton)
    manager->callButton->SetActive(false);
  PlayerController* fold = ShowHandler::SeatOfPlayer(GetDevice(), loser);
  Pending& entry = pending_[challengerId];
  entry.challenger = platform::Ref<PlayerController>(*requester);
  entry.playerToFold =
      fold ? platform::Ref<PlayerController>(*fold) : platform::Ref<PlayerController>();
  entry.result = result;
  // A requester who lost pays its charge once the result has been on show; if the side show
  // ended the deal, whichever device pays the pot waits for that charge first.
  if (manager && loser == challengerId && requester->myChips > 0)
    manager->pendingSideShowChargeSeat = requester->SeatId();
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (fold && net && net->IsMasterClient() && view_)
    view_->Rpc(TableMessageCatalogue::Get("FoldFromSideShow1"), {fold->SeatId()});
  const double delay = (sideShowAnnouncePanel ? sideShowAnnouncePanel->activeTime : 3.0) + 0.1;
  Invoke("RaiseMoney" + std::to_string(challengerId), delay,
         [this, challengerId] { RaiseMoney(challengerId); });
}

void SideShowHandler::AnnounceSideshowResult(const std::string& resultMessage) {
  if (sideShowAnnouncePanel && sideShowAnnouncePanel->gameObject().activeSelf())
    return;
  if (!sideShowWinningPanel)
    return;
  sideShowWinningPanel->gameObject().SetActive(true);
  sideShowWinningPanel->DisplaySideShowResult(resultMessage);
}

void SideShowHandler::FoldFromSideShow1(int32_t FoldID) {
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice())) {
    const auto seats = manager->players;
    for (const auto& seat : seats)
      if (seat && seat->SeatId() == FoldID)
        seat->FoldFromSideShow(FoldID);
  }
  Log().Info(
      "================================================= Fold From Side Show "
      "================================================== ");
}

void SideShowHandler::RaiseMoney(int32_t challengerId) {
  auto it = pending_.find(challengerId);
  if (it == pending_.end())
    return;
  Pending entry = it->second;
  pending_.erase(it);
  PlayerController* requester = entry.challenger.Get();
  if (!requester)
    return;
  requester->showPending = false;
  if (!requester->isMine)
    return;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (entry.result == 1) {
    if (manager)
      manager->PlayerCall();
  } else {
    // The charge, never more than the chips hold (the side show is offered only when they
    // cover it).
    const int32_t amount =
        std::min(TableRules::CallAmount(requester->currentCallAmount), requester->myChips);
    if (amount > 0)
      requester->Send("RaiseMoneyFromSideShow", {amount});
  }
}

}  // namespace table
