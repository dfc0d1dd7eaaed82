#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cards/CardDatabase.h"
#include "platform/engine/Component.h"

namespace platform::net {
class NetworkView;
struct RemoteCallDecl;
}  // namespace platform::net

namespace cards {

// Copies the room host's card database to the other devices once, when the card-database object
// starts, so every device looks dealt cards up in the same pack.
class CardDatabaseManager : public platform::Component {
 public:
  std::shared_ptr<CardDatabase> cardDatabase;

  // How this component reaches the room: whether this device is the room host, whether it owns
  // the card-database object, and the send of "ReceiveCardDatabase" to the other devices. Without
  // a room (a device on its own) it is the host and owner and there is nobody to send to.
  struct Link {
    std::function<bool()> isMasterClient;
    std::function<bool()> isMine;
    std::function<void(const std::string& json)> sendToOthers;
  };
  void SetLink(Link link) { link_ = std::move(link); }
  // Sends and receives through the card-database object's view; `receive` is the table
  // protocol's declaration of "ReceiveCardDatabase".
  void ConnectView(platform::net::NetworkView& view, const platform::net::RemoteCallDecl& receive);

  // The remote-call target: replaces this device's pack with the host's. Malformed text, or a
  // pack that is not 52 distinct valid cards, is logged and dropped, keeping the pack it had.
  void ReceiveCardDatabase(const std::string& json);

 protected:
  void Awake() override;
  void Start() override;

 private:
  void SyncCardDatabase();
  bool IsMasterClient() const { return !link_.isMasterClient || link_.isMasterClient(); }
  bool IsMine() const { return !link_.isMine || link_.isMine(); }

  Link link_;
};

}  // namespace cards
