#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Ref.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {
class NetworkView;
}

namespace table {

class PlayerController;

// Collects the seats present, has the host start a deal once two wait, and starts it on every
// device at the same time.
class WaitingRoom : public platform::Component {
 public:
  static inline const platform::DeviceStatic<WaitingRoom> instance;  // the first wins
  float waitTime = 0.1f;
  float waitTurn = 0.1f;
  std::vector<platform::Ref<PlayerController>> pController;  // the waiting list
  bool GameStarted = false;

  void SetStartPlayerPose();
  void StartGame();
  // `sender`: the device that sent the start (this one for its own).
  void StartGameRPC(platform::net::ActorNumber sender);
  void AddSeat(PlayerController& seat);
  void RemoveSeat(const PlayerController& seat);
  size_t SeatCount();
  // Writes the room's "GameStarted" (the host's table; also any device at the end of a deal).
  void WriteGameStarted(bool value);
  // Copies the room's "GameStarted" into GameStarted when the room has it; false without.
  bool ReadGameStarted();
  platform::net::NetworkView* View() const { return view_.Get(); }
  // The own seat's cards have come from the host: the deal it awaited opens on this device.
  void OwnSeatDealt();
  // A start has arrived and this device waits for the host's cards to open the deal.
  bool DealPending() const { return dealPending_; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void StartMainGame(platform::net::ActorNumber sender);
  void AwaitDealtCards(platform::net::ActorNumber sender);
  platform::Ref<platform::net::NetworkView> view_;
  // The host has written "GameStarted" = true and scheduled its one start for that change.
  bool startRequested_ = false;
  bool sawStarted_ = false;
  bool observed_ = false;  // "GameStarted" as this frame rule last saw it
  // Since when this device has been the host of a started table with no deal of its own in
  // sight (negative: not so).
  double orphanedSince_ = -1.0;
  platform::net::ActorNumber dealStarter_ = 0;  // who sent the start of the deal opened here
  platform::net::ActorNumber pendingStarter_ = 0;
  bool dealPending_ = false;
};

}  // namespace table
