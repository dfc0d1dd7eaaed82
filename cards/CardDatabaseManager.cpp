/*
 * Sends the master client's card pack to the other devices and applies it when received.
 * ConnectView ties the component to a network view: it fills link_ with the role checks and the
 * send, and registers the handler that leads to ReceiveCardDatabase. On the master client, Start
 * takes the pack from the game manager and syncs it; the receiving side fetches its own pack on
 * demand.
 */
#include "cards/CardDatabaseManager.h"

#include "cards/GameManager.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace cards {

void CardDatabaseManager::Awake() {
  platform::Device& device = GetDevice();
  // The search counts this component too, so more than one means another exists, and the one now
  // waking gives way.
  if (device.FindObjectsOfType<CardDatabaseManager>(true).size() > 1) {
    device.Destroy(gameObject());
    return;
  }
  device.DontDestroyOnLoad(gameObject());
}

void CardDatabaseManager::ConnectView(platform::net::NetworkView& view,
                                      const platform::net::RemoteCallDecl& receive) {
  using platform::net::WireArgs;
  // The callbacks hold a Ref and test it on each call, so once the view is gone isMine answers
  // false and nothing is sent.
  platform::Ref<platform::net::NetworkView> ref(&view);
  platform::Device* device = &GetDevice();
  link_.isMasterClient = [device] {
    const auto* service = platform::net::NetworkService::Of(*device);
    return service && service->IsMasterClient();
  };
  link_.isMine = [ref] { return ref && ref->isMine(); };
  link_.sendToOthers = [ref, receive](const std::string& json) {
    if (ref)
      ref->Rpc(receive, WireArgs{json});
  };
  view.AddHandler(*this, receive, [this](const WireArgs& args, const platform::net::RpcInfo&) {
    const auto* json = args.size() == 1 ? std::get_if<std::string>(&args[0]) : nullptr;
    if (!json) {
      Log().Error("Card database sync dropped: expected one string");
      return;
    }
    ReceiveCardDatabase(*json);
  });
}

void CardDatabaseManager::Start() {
  if (!IsMasterClient())
    return;
  GameManager* manager = GameManager::Instance.Get(GetDevice());
  if (!manager || !manager->cardDatabase) {
    Log().Error("No game manager with a card database to sync.");
    return;
  }
  // Must be set before the sync, which returns without a word when there is no pack.
  cardDatabase = manager->cardDatabase;
  SyncCardDatabase();
}

void CardDatabaseManager::SyncCardDatabase() {
  if (!IsMine() || !cardDatabase)
    return;
  if (link_.sendToOthers)
    link_.sendToOthers(cardDatabase->ToJson());
}

void CardDatabaseManager::ReceiveCardDatabase(const std::string& json) {
  Log().Info("Deserialize the received data and update the card database for all players");
  if (!cardDatabase) {
    // The pack is one asset per device; until this component has been handed it, the game
    // manager's is the one to update.
    if (GameManager* manager = GameManager::Instance.Get(GetDevice()))
      cardDatabase = manager->cardDatabase;
  }
  if (!cardDatabase) {
    Log().Error("Card database sync dropped: this device has no card database");
    return;
  }
  cardDatabase->OverwriteFromJson(json, Log());
}

}  // namespace cards
