#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"
#include "platform/net/NetworkListener.h"

namespace table {

// Hears the room's departures and host changes for the table.
class MasterClientManager : public platform::Component, public platform::net::NetworkListener {
 public:
  void OnPlayerLeftRoom(const platform::net::NetworkPlayer& player) override;
  void OnMasterClientSwitched(const platform::net::NetworkPlayer& newMaster) override;
  // Seats' chips published in the room reach the copies that still take them from there.
  void OnRoomPropertiesUpdate(const platform::net::WireDict& changed) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  platform::Routine HandleMasterClientSwitch();
  // Takes up the host's steps on this device: those its predecessor left, or those it did not
  // take itself while its link was down.
  void TakeUpHostSteps(bool passTurn);
  bool listening_ = false;
  bool away_ = false;                      // the link was down (or catching up) at the last frame
  platform::net::ActorNumber master_ = 0;  // the room's master as last seen here
};

// Listens to departures and does nothing with them.
class PlayerDisconnectHandler : public platform::Component, public platform::net::NetworkListener {
 public:
  float WaitTime = 0.0f;  // not read

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool listening_ = false;
};

}  // namespace table
