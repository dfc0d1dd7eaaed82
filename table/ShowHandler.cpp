#include "table/ShowHandler.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/ShowBtn.h"
#include "table/SideShowAnouncePanel.h"
#include "table/SideShowPanel.h"
#include "table/SpawnManager.h"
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
  view_ = platform::Ref<platform::net::NetworkView>(*view);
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

PlayerController* ShowHandler::GetMyPlayer(platform::Device& device, const std::string& MyID) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  if (!manager)
    return nullptr;
  for (size_t k = 0; k < manager->players.size(); ++k)
    if (auto* seat = manager->players[k].Get(); seat && std::to_string(seat->SeatId()) == MyID)
      return seat;
  return nullptr;
}

PlayerController* ShowHandler::SeatOfPlayer(platform::Device& device, int32_t playerNumber) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  if (!manager)
    return nullptr;
  for (const auto& seat : manager->players)
    if (seat && seat->OwnerActor() == playerNumber)
      return seat.Get();
  return nullptr;
}

PlayerController* ShowHandler::FindNextPlayer(platform::Device& device,
                                              PlayerController& requester) {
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

// Only the seat's own device may ask for its show.
static PlayerController* CheckedRequester(platform::Device& device, const std::string& id,
                                          const RpcInfo& info, const char* what) {
  PlayerController* seat = ShowHandler::GetMyPlayer(device, id);
  if (!seat || seat->OwnerActor() != info.sender) {
    device.Log().Warning(std::string(what) + " dropped: seat " + id +
                         (seat ? " is not the sender's" : " is not in the deal"));
    return nullptr;
  }
  return seat;
}

void ShowHandler::UpdatedRequestShow(const std::string& IDName, const RpcInfo& info) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  PlayerController* requester = CheckedRequester(GetDevice(), IDName, info, "UpdatedRequestShow");
  if (!requester)
    return;
  if (manager->m_showBtn)
    manager->m_showBtn->gameObject().SetActive(false);
  if (manager->callButton)
    manager->callButton->SetActive(false);
  requester->showPending = true;
  requester->showPerformed = false;
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->IsMasterClient())
    return;
  challengerId_ = requester->OwnerActor();
  requester->bettingState = BettingState::Show;
  PlayerController* asked = FindNextPlayer(GetDevice(), *requester);
  if (!asked) {
    Log().Warning("Show: no seat can be asked");
    return;
  }
  challengedId_ = asked->OwnerActor();
  view_->RpcTo(challengedId_, TableMessageCatalogue::Get("UpdatedReceiveShowRequest"),
               {challengerId_});
}

void ShowHandler::UpdatedReceiveShowRequest(int32_t challengerId) {
  if (sideShowPanel)
    UpdatedRespondToShow(true, challengerId);
}

void ShowHandler::UpdatedRespondToShow(bool accepted, int32_t challengerId) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !view_)
    return;
  if (accepted)
    view_->Rpc(TableMessageCatalogue::Get("UpdatedPerformShow"),
               {challengerId, static_cast<int32_t>(net->LocalActor())});
  else
    view_->Rpc(TableMessageCatalogue::Get("NotifySideshowRejected"), {challengerId});
}

void ShowHandler::UpdatedPerformShow(int32_t challengerId, int32_t challengedId,
                                     const RpcInfo& info) {
  WinnerPlayer_ = {};
  // The answer is the asked player's to give, and only to a request that is waiting for one.
  if (info.sender != challengedId) {
    Log().Warning("UpdatedPerformShow dropped: sent by player " + std::to_string(info.sender) +
                  ", not by the asked player " + std::to_string(challengedId));
    return;
  }
  PlayerController* requester = SeatOfPlayer(GetDevice(), challengerId);
  PlayerController* asked = SeatOfPlayer(GetDevice(), challengedId);
  if (!requester || !asked || requester == asked)
    return;
  if (!requester->showPending || requester->showPerformed) {
    Log().Warning("UpdatedPerformShow dropped: no show request of player " +
                  std::to_string(challengerId) + " is waiting");
    return;
  }
  requester->showPerformed = true;
  challenger_ = platform::Ref<PlayerController>(*requester);
  requester->bettingState = asked->bettingState = BettingState::Show;
  requester->isTurn = asked->isTurn = false;
  result = requester->m_cardPlayer && asked->m_cardPlayer
               ? cards::cardPlayer::CompareHands(*requester->m_cardPlayer.Get(),
                                                 *asked->m_cardPlayer.Get())
               : -1;
  PlayerController* won = result == 1 ? requester : asked;
  WinnerPlayer_ = platform::Ref<PlayerController>(*won);
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (net && net->IsMasterClient())
    view_->Rpc(TableMessageCatalogue::Get("SetShowWinner"), {won->SeatId()});
}

void ShowHandler::SetShowWinner(int32_t FoldID) {
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    manager->SetWnnerData(FoldID);
  Invoke("RaiseMoney", 0.1, [this] { RaiseMoney(); });
}

void ShowHandler::RaiseMoney() {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (manager) {
    const std::string id = challenger_ ? std::to_string(challenger_->SeatId()) : std::string();
    // The host pays out only once this stake has reached it.
    if (challenger_ && !challenger_->isMine && manager->IsHost())
      manager->pendingShowStakeSeat = challenger_->SeatId();
    if (challenger_)
      challenger_->showPending = false;
    const auto seats = manager->playerControllers;
    for (const auto& seat : seats)
      if (seat)
        seat->CallShow(id);
  }
  CancelInvoke("RaiseMoney");
}

}  // namespace table
