#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/net/RoomMessages.h"

namespace platform::net {

// Binary form of the room messages, for transports that cross a process boundary (the relay).
// A frame is the message's type code followed by its fields: integers and floats as 4 bytes
// little-endian (floats bit for bit), lengths and counts as LEB128, wire values tagged with
// their type. Decoding checks every length against the bytes present and rejects trailing
// bytes, so hostile frames are refused without crashing or allocating more than they hold.
class RoomCodec {
 public:
  // Appends the frame of `message` to `out`.
  static void Encode(const ClientMessage& message, Bytes& out);
  static void Encode(const ServiceMessage& message, Bytes& out);

  // Bytes that Encode would append, without encoding: for limits the service keeps in bytes.
  static size_t EncodedSize(const ServiceMessage& message);
  static size_t EncodedSize(const RoomInfo& entry);
  static size_t EncodedSize(const NetworkCreation& creation);
  static size_t EncodedSize(const PlayerInfo& player);
  // One entry of a property dictionary: its key and its tagged value.
  static size_t EncodedSize(const std::string& key, const WireScalar& value);

  // False (with a reason in `error` when given) for anything but one whole, well-formed frame.
  static bool Decode(std::span<const uint8_t> frame, ClientMessage& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, ServiceMessage& out,
                     std::string* error = nullptr);
};

}  // namespace platform::net
