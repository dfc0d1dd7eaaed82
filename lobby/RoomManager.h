#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Signal.h"
#include "platform/net/NetworkListener.h"

namespace lobby {

// Kept across scene loads on the way to the table: when the table scene has loaded, it has this
// device create its one PlayerManager; when the sign-in scene or "MainMenu" loads, it
// disconnects and goes.
class RoomManager : public platform::Component, public platform::net::NetworkListener {
 public:
  static inline const platform::DeviceStatic<RoomManager> Instance;  // the first one wins

  void OnLeftRoom() override { seated_ = false; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void OnSceneLoaded(int buildIndex);
  platform::Signal<int, const std::string&>::Id hook_ = 0;
  bool hooked_ = false;
  bool listening_ = false;
  // This device has made its PlayerManager for the room it is in: a second load of the table
  // scene in the same room must not seat the player twice.
  bool seated_ = false;
};

}  // namespace lobby
