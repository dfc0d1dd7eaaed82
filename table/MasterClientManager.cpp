#include "table/MasterClientManager.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/WaitingRoom.h"

namespace table {

void MasterClientManager::OnEnable() {
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && !listening_) {
    net->AddListener(*this, *this);
    listening_ = true;
    master_ = net->MasterClient();
  }
}

void MasterClientManager::Update() {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net)
    return;
  const bool away = net->LinkAway();
  // Back with the room's news in and still its host: the steps skipped while away are due.
  if (away_ && !away && net->IsMasterClient())
    TakeUpHostSteps(true);
  away_ = away;
}

void MasterClientManager::TakeUpHostSteps(bool passTurn) {
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    manager->OnBecameHost();
  // Nobody may hold the turn: a turn that ended while the host could not give the next one
  // waits for it. The after-turn routine gives it, and changes nothing when a seat holds it.
  if (passTurn)
    StartCoroutine(HandleMasterClientSwitch());
}

void MasterClientManager::OnDisable() {
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && listening_)
    net->RemoveListener(*this);
  listening_ = false;
}

void MasterClientManager::OnPlayerLeftRoom(const platform::net::NetworkPlayer&) {
  StartCoroutine(HandleMasterClientSwitch());
}

void MasterClientManager::OnMasterClientSwitched(const platform::net::NetworkPlayer&) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net)
    return;
  const platform::net::ActorNumber before = master_;
  master_ = net->MasterClient();
  if (!net->IsMasterClient())
    return;
  // A host that left is followed by the departure routine; one still in the room (its link
  // down past the room's grace) is not, so this device takes up the turn as well.
  TakeUpHostSteps(before != 0 && before != net->LocalActor() && net->FindPlayer(before));
}

void MasterClientManager::OnRoomPropertiesUpdate(const platform::net::WireDict& changed) {
  bool chips = false;
  for (const auto& [key, value] : changed.entries)
    chips = chips || key.rfind("Chips", 0) == 0;
  if (!chips)
    return;
  // Only the seats whose own count was written: another seat's count in the room may be older
  // than the moves this device has since seen (a payout reaches it before the winner's device
  // has published the new count), and taking it again would undo them.
  for (auto* seat : GetDevice().FindObjectsOfType<PlayerController>(true))
    if (changed.Find(PlayerController::ChipsKey(seat->OwnerActor())))
      seat->AdoptChipsFromRoom();
}

platform::Routine MasterClientManager::HandleMasterClientSwitch() {
  auto* room = WaitingRoom::instance.Get(GetDevice());
  const double wait = room ? room->waitTime : 0.1;
  co_await platform::WaitForSecondsRealtime{wait};
  co_await platform::WaitForSecondsRealtime{wait};
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    manager->PlayerLeavTheRoom();
}

void PlayerDisconnectHandler::OnEnable() {
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && !listening_) {
    net->AddListener(*this, *this);
    listening_ = true;
  }
}

void PlayerDisconnectHandler::OnDisable() {
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && listening_)
    net->RemoveListener(*this);
  listening_ = false;
}

}  // namespace table
