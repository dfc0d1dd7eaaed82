#pragma once

#include "platform/net/LoopbackHub.h"
#include "platform/net/RoomTransport.h"

namespace platform::net {

// One device's connection through a LoopbackHub. Destroying it drops the connection: the
// service sees the device leave once the messages it sent before have been handled.
class LoopbackLink final : public RoomTransport {
 public:
  ~LoopbackLink() override;
  LoopbackLink(const LoopbackLink&) = delete;
  LoopbackLink& operator=(const LoopbackLink&) = delete;

  void Send(ClientMessage message) override;
  // Pumps the hub, then hands over the next message whose delivery time has come.
  bool Receive(ServiceMessage& out) override;

  bool LinkDown() const override;
  bool CatchingUp() const override;

  ClientId Id() const { return id_; }
  void SetLatency(LinkLatency latency);

 private:
  friend class LoopbackHub;
  LoopbackLink(LoopbackHub& hub, ClientId id) : hub_(&hub), id_(id) {}

  LoopbackHub* hub_;  // null once the hub is gone
  ClientId id_;
};

}  // namespace platform::net
