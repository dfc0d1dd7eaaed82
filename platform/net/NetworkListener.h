#pragma once

#include <string>
#include <vector>

#include "platform/net/NetworkPlayer.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {

// What the room service tells a device, as callbacks. Every callback runs on the main thread
// during the device's frame, when the news is taken from its inbox. Override the ones needed;
// components get them by deriving from NetworkCallbacks.
class NetworkListener {
 public:
  virtual ~NetworkListener() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnJoinedLobby() {}
  virtual void OnRoomListUpdate(const std::vector<RoomInfo>& /*rooms*/) {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(const std::string& /*message*/) {}
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRoomFailed(const std::string& /*message*/) {}
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEnteredRoom(const NetworkPlayer& /*player*/) {}
  // The player's objects are already on their way out (destroyed at the end of this frame, and
  // no longer reachable by view id).
  virtual void OnPlayerLeftRoom(const NetworkPlayer& /*player*/) {}
  virtual void OnMasterClientSwitched(const NetworkPlayer& /*newMaster*/) {}
  // Only the keys written; the room's mirror already holds the new values.
  virtual void OnRoomPropertiesUpdate(const WireDict& /*changed*/) {}
  virtual void OnDisconnected(const std::string& /*cause*/) {}
};

}  // namespace platform::net
