#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/RoomMessages.h"
#include "platform/net/WireValue.h"

namespace platform::net {

// Type of one remote-call argument; the values follow the WireValue alternatives.
enum class WireType : uint8_t { Int32 = 0, String = 1, Bool = 2, Float = 3, Bytes = 4, Dict = 5 };

inline WireType TypeOf(const WireValue& value) {
  return static_cast<WireType>(value.index());
}
const char* WireTypeName(WireType type);

// Who may send a message. The receiving view checks the service's stamp against it:
// - AnyDevice: any player in the room.
// - ViewOwner: the player that owns the object the message is sent on. A player's objects are
//   removed when it leaves, so nothing it sent can arrive afterwards for an object that still
//   exists; objects of the room (scene objects) are owned by the master client, see below.
// - MasterClient: the player that was the master client when the service accepted the message.
//   The receiver trusts that stamp, not its own idea of who is master, which may lag behind a
//   switch: a message the old master sent before it left still counts, and so does the new
//   master's first message.
enum class SenderRule : uint8_t { AnyDevice, ViewOwner, MasterClient };

// The declaration of one remote call: what it is called, which object carries it, where it
// goes, what it carries and who may send it. Game code keeps its catalogue of these; the
// network layer only reads them.
struct RemoteCallDecl {
  std::string name;
  std::string channel;  // the kind of object it is sent on, for logs
  RpcTarget target = RpcTarget::All;
  std::vector<WireType> args;
  SenderRule sender = SenderRule::AnyDevice;

  // True when `values` has exactly the declared number and types of arguments.
  bool Accepts(std::span<const WireValue> values) const;
  // "(int, string)" style text of the declared arguments, for logs.
  std::string Signature() const;
};

}  // namespace platform::net
