#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomTransport.h"

namespace platform::net {

struct RelayTransportOptions {
  std::string url;  // ws://HOST:PORT[/PATH] or wss://HOST:PORT[/PATH]
  // For wss://: a PEM file of extra trusted certificates (a test's own authority). The system's
  // trust store is always used; the relay's name is always checked against its certificate.
  std::string caFile;
  double connectTimeout = 10.0;  // seconds, for each of connect, TLS and WebSocket handshakes
  double pingInterval = kRelayPingInterval;
  double silence = kRelaySilence;  // the relay is given up on after this long without a word
  // A session that may resume is taken up again on a new link for this long after the relay
  // was last heard; past it the device is told its connection has gone.
  double resumeWindow = kRelayResumeWindow;
  // Where warnings go (a malformed frame from the relay); typically the device's log.
  std::function<void(const std::string&)> warn;
};

// What a device told the game nothing of: links lost and taken up again.
struct RelayResumeStats {
  uint64_t drops = 0;       // links lost while the session could resume
  uint64_t resumed = 0;     // taken up again with nothing missed
  uint64_t notResumed = 0;  // the relay said no: the table went on without the device
  // The player left while the link was down: the drop ended there, neither taken up again nor
  // refused. The relay, told nothing on the dead link, lets that seat go when its window ends.
  uint64_t leftWhileAway = 0;
  uint64_t replayed = 0;  // messages the relay sent again on resumes
  // Seconds from the start of each successful resume to the last replayed message received.
  std::vector<double> catchUpSeconds;
  // The relay's numbers as they came: one already held (a duplicate, skipped) or one that skips
  // ahead (a gap or a reordering, taken up again from the last one held). Both stay 0 on a
  // sound link.
  uint64_t duplicates = 0;
  uint64_t gaps = 0;
};

// What the device says when its seat could not be taken up again.
inline constexpr const char* kTableWentOn = kRelayTableWentOn;
// What the device says when a relay offers a table that another relay has taken over since.
inline constexpr const char* kStaleTable = "That table has moved to another server.";
// What a device keeps to send while its link is down (and sent, until the relay has it).
inline constexpr size_t kRelayAwayMessages = 4096;
inline constexpr size_t kRelayAwayBytes = 1u << 20;

// The device's connection to a relay. All network work happens inside Send, Receive and Poll,
// on the calling thread (the device's frame): no thread of its own ever runs, so nothing here
// can race game code.
//
// The connection opens when the device sends ConnectRequest. Until the relay has welcomed it,
// messages wait. A connection that fails, is refused or goes silent comes back as the service's
// Disconnected message with the reason, once; the next ConnectRequest opens a new one. When the
// relay answers a create or join with another node's address, the transport reconnects there,
// says hello again, and repeats the device's connect, nickname and room request, so the device
// sees only the answer to its request.
//
// With a relay of the resume version, a lost link is not a disconnect: the transport connects
// again by itself (backoff with jitter from 100-250 ms), presents its session's token and the
// last message number it has, and hands the game every message it missed, in order, as if
// nothing happened; what the game sends meanwhile waits (bounded) and goes after, and what the
// relay already had is not sent again. Only when that fails (the relay says no, or the window
// passes) does the game hear Disconnected, saying the table went on without the player.
class RelayTransport final : public RoomTransport {
 public:
  explicit RelayTransport(RelayTransportOptions options);
  ~RelayTransport() override;
  RelayTransport(const RelayTransport&) = delete;
  RelayTransport& operator=(const RelayTransport&) = delete;

  void Send(ClientMessage message) override;
  // Runs ready network work, then hands over the next message that has arrived.
  bool Receive(ServiceMessage& out) override;
  // Runs ready network work without blocking.
  void Poll();

  // True once the current node has welcomed the device and until the connection is lost.
  bool IsOpen() const;
  // The node the device talks to now (the last redirect's, if any).
  std::string CurrentUrl() const;
  size_t RedirectsFollowed() const;
  // The node welcomed the device at a version that has private tables (false before a welcome).
  bool DealsPrivateTables() const override;
  bool LinkDown() const override;
  bool CatchingUp() const override;
  const RelayResumeStats& ResumeStats() const;
  // Loses the link on purpose, as a phone's link is lost: its socket closed under it, or (with
  // false) left open and no longer used, as traffic that is held. For drills and tests.
  // The next try waits `holdSeconds` at least, as a link that stays down for that long. A link
  // that is down already (away, or connecting again before its resume is written) is left be.
  void DropLink(bool closeSocket = true, double holdSeconds = 0);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
