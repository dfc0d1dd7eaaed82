#pragma once

#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"
#include "platform/net/NetworkCallbacks.h"
#include "platform/net/NetworkPlayer.h"

namespace lobby {

// A row of the room's player list. It goes when its player leaves the room, and every row goes
// when this device leaves.
class PlayerListItem : public platform::net::NetworkCallbacks {
 public:
  platform::Ref<platform::Text> text;
  platform::net::NetworkPlayer player;

  void SetUp(const platform::net::NetworkPlayer& p);

  void OnPlayerLeftRoom(const platform::net::NetworkPlayer& other) override;
  void OnLeftRoom() override;
};

}  // namespace lobby
