/*
 * Seats this device's player once the table scene loads. Awake claims the device's slot, OnEnable
 * then subscribes to scene loads and network events, and OnDisable undoes both. Each scene load
 * either tears the object down, is ignored, or creates the PlayerManager, with seated_ guarding
 * against a second one until the room is left.
 */
#include "lobby/RoomManager.h"

#include "lobby/PlayerManager.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace lobby {

void RoomManager::Awake() {
  if (!Instance.SetIfEmpty(GetDevice(), this)) {
    GetDevice().Destroy(gameObject());
    return;
  }
  if (!gameObject().Parent())
    GetDevice().DontDestroyOnLoad(gameObject());
}

void RoomManager::OnDestroy() {
  Instance.ClearIf(GetDevice(), this);
}

void RoomManager::OnEnable() {
  // A copy that lost the slot in Awake must not subscribe, or one scene load would be handled
  // twice.
  if (hooked_ || Instance.Get(GetDevice()) != this)
    return;
  hook_ = GetDevice().Scenes().SceneLoaded().Connect(
      *this, [this](int index, const std::string&) { OnSceneLoaded(index); });
  hooked_ = true;
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && !listening_) {
    net->AddListener(*this, *this);
    listening_ = true;
  }
}

void RoomManager::OnDisable() {
  if (hooked_)
    GetDevice().Scenes().SceneLoaded().Disconnect(hook_);
  hooked_ = false;
  if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && listening_)
    net->RemoveListener(*this);
  listening_ = false;
}

void RoomManager::OnSceneLoaded(int buildIndex) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (buildIndex == 0 || buildIndex == 1) {
    if (net)
      net->Disconnect();
    GetDevice().Destroy(gameObject());
    return;
  }
  if (buildIndex != scene::kGame || !net || !net->InRoom())
    return;
  // One PlayerManager per player and room: a repeated load of the table must not seat the
  // player twice.
  if (seated_) {
    Log().Warning("The table loaded again in the same room; the player is seated already");
    return;
  }
  // Covers a PlayerManager of this device that exists although seated_ is still false.
  for (PlayerManager* manager : GetDevice().FindObjectsOfType<PlayerManager>(true))
    if (auto* view = manager->GetComponent<platform::net::NetworkView>(); view && view->isMine())
      return;
  // A failed Instantiate leaves seated_ false, so a later load of the table can try again.
  seated_ = net->Instantiate(scene::kPlayerManagerTemplate, {}) != nullptr;
}

}  // namespace lobby
