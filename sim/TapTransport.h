#pragma once

#include <memory>
#include <string>

#include "platform/net/RoomTransport.h"

namespace sim {

// Sees what one device sends and receives, without changing any of it: the simulation's view
// of the protocol as it happens.
class TapObserver {
 public:
  virtual ~TapObserver() = default;
  // A remote call the device sends, before it leaves (and, for a call to all, before the
  // device's own copy runs it). `call.senderIsMaster` is the device's view of itself.
  virtual void Sent(int player, const platform::net::RemoteCall& call) = 0;
  // A networked creation the device asks for.
  virtual void Created(int player, const platform::net::NetworkCreation& creation) = 0;
  // A message the device is about to apply.
  virtual void Arrived(int player, const platform::net::ServiceMessage& message) = 0;
};

class TapTransport final : public platform::net::RoomTransport {
 public:
  TapTransport(std::unique_ptr<platform::net::RoomTransport> inner, TapObserver& observer,
               int player)
      : inner_(std::move(inner)), observer_(observer), player_(player) {}

  void Send(platform::net::ClientMessage message) override;
  bool Receive(platform::net::ServiceMessage& out) override;
  bool LinkDown() const override { return !cut_ && inner_->LinkDown(); }
  bool CatchingUp() const override { return !cut_ && inner_->CatchingUp(); }

  // The link drops: whatever is in flight either way is lost, the service sees the device go
  // (its link closes), the device hears that it was disconnected (for `reason`), and its next
  // connection goes over `fresh`.
  void Cut(std::unique_ptr<platform::net::RoomTransport> fresh, std::string reason = "link lost");
  // From now on a networked creation goes out with its first two items of data only.
  void SendSeatDataAsOlderDevices() { plainSeatData_ = true; }
  // The transport underneath (for drills that drop its link).
  platform::net::RoomTransport& Inner() { return *inner_; }

 private:
  std::unique_ptr<platform::net::RoomTransport> inner_;
  bool cut_ = false;
  std::string cutReason_;
  bool plainSeatData_ = false;
  TapObserver& observer_;
  int player_;
};

}  // namespace sim
