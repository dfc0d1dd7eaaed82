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
  }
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
  if (!net || !net->IsMasterClient())
    return;
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    manager->OnBecameHost();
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
