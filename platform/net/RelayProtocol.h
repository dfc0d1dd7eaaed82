#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/RoomMessages.h"

// The relay's wire protocol, shared by the relay server and the device's relay transport.
//
// Every WebSocket message is binary and holds one relay frame: a kind byte and its body.
// - Hello (device, first frame): the protocol version the device speaks.
// - Welcome (relay): the version it accepted; room messages may flow from then on.
// - Refusal (relay): why the connection cannot go on (version, limits); the relay then closes.
// - Redirect (relay, in answer to a create or join): the room is held by another node; the
//   device reconnects to `url` and asks there again. A single node never sends it.
// - Messages (both ways): one or more room messages in RoomCodec form, each preceded by its
//   length (LEB128), so a burst (a deal start) travels as one WebSocket message.
//
// From version 3 a session survives a dropped link:
// - Welcome carries the session's resume token.
// - Sequenced (both ways) replaces Messages: the sequence number of its first message (the
//   others follow one by one) and the last sequence number the sender has received from the
//   other side, then the messages as in a Messages frame. It may hold no message at all (an
//   acknowledgement only).
// - Resume (device, first frame of a new connection instead of a hello): the token and the last
//   sequence number the device received.
// - Resumed (relay): a new token (the old one is spent) and the last sequence number the relay
//   received from the device; every message after the device's number follows, in order.
// - NotResumed (relay): why not (window passed, buffer overflowed, token unknown); the relay then
//   closes, and the device is a newcomer on its next connection.
//
// From version 4, on a node of a cluster:
// - Claim (relay, before its answer to a create or join of a room it holds): the room and the
//   revision at which the node claimed it. A later holder's claim always has a higher revision,
//   so a device that has seen a higher one for that room is talking to a node that lost it.
namespace platform::net {

// The version this build speaks, and the oldest one a relay still serves. Version 1 devices get
// the lobby's room list whole in one message (cut to what fits a frame); version 2 devices get
// it in pages and then as changes.
inline constexpr uint16_t kRelayProtocolVersion = 4;
// Devices from this version on may sit at private tables, where the relay deals.
inline constexpr uint16_t kRelayPrivateVersion = 3;
// From this version a private table's device gets its cards signed and, after the deal, hands
// them round, so every device checks every hand the dealer sent; an older device at the same
// table plays as before, and its hand is checked by itself alone.
inline constexpr uint16_t kRelayHandProofVersion = 4;
inline constexpr uint16_t kRelayOldestProtocolVersion = 1;
// The first version whose sessions carry sequence numbers and resume after a dropped link.
inline constexpr uint16_t kRelayResumeVersion = 3;
// The first version told the claim revision of the rooms it enters.
inline constexpr uint16_t kRelayClaimVersion = 4;
// Bytes of a resume token: random, unguessable, and never logged.
inline constexpr size_t kRelayResumeTokenBytes = 16;
// How long after the relay last heard from a device it may still resume its session: the same
// figure as the silence limit, so a drop the relay sees is never shorter-lived than one it
// finds out about by silence.
inline constexpr double kRelayResumeWindow = 15.0;
// The longest a device waits between two tries to take its session up again.
inline constexpr double kRelayResumeBackoffMax = 1.0;
// What a device whose session could not be taken up again is told.
inline constexpr const char* kRelayTableWentOn = "The table went on without you.";
// Largest WebSocket message either side accepts or sends: the one limit on a frame, read by the
// relay and by the device. Whatever the service sends is built to fit it (the room list in
// pages, room properties and the object cache capped in bytes); what cannot fit is refused with
// a reason, never sent and lost.
inline constexpr size_t kMaxFrameBytes = 65536;
// Largest single room message that fits a Messages frame alone (the kind byte and its length):
// the device refuses to send a larger one and the relay refuses to carry one.
inline constexpr size_t kMaxRoomMessageBytes = kMaxFrameBytes - 8;
// Devices ping this often; the relay drops a device it has not heard from for kRelaySilence.
// Often, so that the last thing heard is never long before a drop: both sides count the resume
// window from at most one interval after it.
inline constexpr double kRelayPingInterval = 1.0;
inline constexpr double kRelaySilence = 15.0;
// Room messages per second a device may send on average, and the burst it may send at once.
// A deal start makes every device send about 36 messages within a fraction of a second, so the
// burst leaves room for several of those back to back.
inline constexpr uint32_t kRelayDefaultRate = 500;
inline constexpr uint32_t kRelayMinBurst = 256;

enum class RelayFrameKind : uint8_t {
  Hello = 1,
  Welcome = 2,
  Refusal = 3,
  Redirect = 4,
  Messages = 5,
  // Session resume
  Resume = 6,
  Resumed = 7,
  NotResumed = 8,
  Sequenced = 9,
  // Rooms held by one node of several
  Claim = 16,
};

struct RelayHello {
  uint16_t version = kRelayProtocolVersion;
  bool operator==(const RelayHello&) const = default;
};
struct RelayWelcome {
  uint16_t version = kRelayProtocolVersion;
  std::string token;  // from kRelayResumeVersion on; empty before
  bool operator==(const RelayWelcome&) const = default;
};
struct RelayResume {
  std::string token;
  uint64_t lastReceived = 0;  // the last sequence number the device received (0: none)
  bool operator==(const RelayResume&) const = default;
};
struct RelayResumed {
  std::string token;          // the token for the next resume
  uint64_t lastReceived = 0;  // the last of the device's sequence numbers the relay received
  uint64_t replaying = 0;     // messages sent again right after this frame
  bool operator==(const RelayResumed&) const = default;
};
struct RelayNotResumed {
  std::string reason;
  bool operator==(const RelayNotResumed&) const = default;
};
// The head of a Sequenced frame.
struct RelaySequence {
  uint64_t first = 0;  // the first message's number; with no message, the next one's
  uint64_t ack = 0;    // the last number received from the other side
  bool operator==(const RelaySequence&) const = default;
};
struct RelayRefusal {
  std::string reason;
  bool operator==(const RelayRefusal&) const = default;
};
struct RelayRedirect {
  std::string url;   // ws:// or wss:// address of the node that holds the room
  std::string room;  // the room the device asked for
  bool operator==(const RelayRedirect&) const = default;
};

struct RelayClaim {
  std::string room;
  uint64_t revision = 0;  // never 0 on the wire
  bool operator==(const RelayClaim&) const = default;
};

class RelayProtocol {
 public:
  static Bytes Encode(const RelayHello& m);
  static Bytes Encode(const RelayWelcome& m);
  static Bytes Encode(const RelayRefusal& m);
  static Bytes Encode(const RelayRedirect& m);
  static Bytes Encode(const RelayResume& m);
  static Bytes Encode(const RelayResumed& m);
  static Bytes Encode(const RelayNotResumed& m);
  static Bytes Encode(const RelayClaim& m);

  // A Messages frame is built by starting it and appending room messages.
  static void BeginMessages(Bytes& out);
  // A Sequenced frame likewise: its head, then AppendEncoded / AppendMessage.
  static void BeginSequenced(const RelaySequence& head, Bytes& out);
  static void AppendMessage(const ClientMessage& m, Bytes& out);
  static void AppendMessage(const ServiceMessage& m, Bytes& out);
  // Appends an already encoded room message (one RoomCodec frame), so one encoding can be
  // shared by every receiver of a fan-out.
  static void AppendEncoded(std::span<const uint8_t> encoded, Bytes& out);

  // The kind of a frame, or 0 for an empty one.
  static uint8_t KindOf(std::span<const uint8_t> frame);
  // False (with a reason in `error` when given) unless `frame` is exactly one such frame.
  static bool Decode(std::span<const uint8_t> frame, RelayHello& out, std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayWelcome& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayRefusal& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayRedirect& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayResume& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayResumed& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayNotResumed& out,
                     std::string* error = nullptr);
  static bool Decode(std::span<const uint8_t> frame, RelayClaim& out, std::string* error = nullptr);
  // Splits a Messages frame into its room messages (not decoded). False if the frame is not a
  // well-formed Messages frame; `out` then holds nothing.
  static bool SplitMessages(std::span<const uint8_t> frame,
                            std::vector<std::span<const uint8_t>>& out,
                            std::string* error = nullptr);
  // The same for a Sequenced frame, with its head.
  static bool SplitSequenced(std::span<const uint8_t> frame, RelaySequence& head,
                             std::vector<std::span<const uint8_t>>& out,
                             std::string* error = nullptr);
};

}  // namespace platform::net
