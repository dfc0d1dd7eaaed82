#pragma once

#include "platform/net/RoomMessages.h"

namespace platform::net {

// A device's end of its connection to the room service. Sending only queues: nothing the
// service answers is ever handed back inside Send. The device takes what has arrived with
// Receive, once per frame, on its main thread.
class RoomTransport {
 public:
  virtual ~RoomTransport() = default;
  virtual void Send(ClientMessage message) = 0;
  // Moves the next message that has arrived into `out`; false when none has.
  virtual bool Receive(ServiceMessage& out) = 0;
  // Whether the service at the other end deals private tables (an older relay does not).
  virtual bool DealsPrivateTables() const { return true; }
  // True while the link is down and the device's session waits to be taken up again: what the
  // device sends now waits, and reaches the room only if the session is taken up in time.
  virtual bool LinkDown() const { return false; }
  // True once the link is back until every message the room sent meanwhile has been handed
  // over.
  virtual bool CatchingUp() const { return false; }
};

}  // namespace platform::net
