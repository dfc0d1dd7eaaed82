#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/PrivateDealKey.h"
#include "platform/net/RelayProtocol.h"
#include "servers/metrics/LatencyHistogram.h"
#include "servers/relay/ReplayBuffer.h"
#include "servers/relay/RoomDirectory.h"

namespace boost::asio {
class io_context;
}

namespace servers::relay {

// The largest room message the relay carries: what fits, with its length and the frame's kind
// byte, in the one frame a device accepts. Anything larger is refused where it comes in, and
// anything the relay would produce larger is reported instead of sent.
inline constexpr size_t kRelayMaxMessage = platform::net::kMaxRoomMessageBytes;
// Bytes of room messages a device may send a second on average, and at once. A six-seat deal
// start makes a device send at most a few KiB within a second; 256 KiB at once leaves room for
// the largest message several times over and for many deal starts back to back, while five
// seat-mates at the sustained rate stay far below what a phone on a slow link can read.
inline constexpr uint32_t kRelayDefaultByteRate = 128u << 10;
inline constexpr uint32_t kRelayByteBurst = 256u << 10;
// Refusal notices one connection is sent: this many at once, then this many a second. What is
// refused beyond them is still counted.
inline constexpr uint32_t kRelayNoticeBurst = 16;
inline constexpr uint32_t kRelayNoticeRate = 4;
// Microseconds between two rounds of sends on a busy network loop. On loopback at six seats a
// room, a millisecond left the relay spending most of its time in sends and falling seconds
// behind at 600 calls a second a device; five carry 1,000 a second with every message on time,
// and cost a quiet table at most 5 ms a message.
inline constexpr int64_t kRelayDefaultGather = 5000;

struct RelayServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  // Both set: the relay speaks wss:// with this certificate chain and key (PEM files).
  std::string tlsCert;
  std::string tlsKey;
  size_t maxFrame = platform::net::kMaxFrameBytes;
  uint32_t maxRate = platform::net::kRelayDefaultRate;  // room messages per second per device
  uint32_t maxByteRate = kRelayDefaultByteRate;         // room message bytes per second
  uint32_t byteBurst = kRelayByteBurst;
  std::chrono::milliseconds silence{static_cast<int64_t>(platform::net::kRelaySilence * 1000)};
  std::chrono::milliseconds handshakeTimeout{10000};
  // Bytes that may wait for a slow receiver before it is disconnected.
  size_t maxQueueBytes = 4u << 20;
  std::chrono::milliseconds countersEvery{10000};
  // How long a shutdown waits for devices to acknowledge the close before dropping them.
  std::chrono::milliseconds closeGrace{2000};
  // While accepting fails (out of descriptors), how long to wait before trying again, and how
  // often the failures are logged (with how many there were since the last line).
  std::chrono::milliseconds acceptRetry{100};
  std::chrono::milliseconds acceptLogEvery{5000};
  // The least time between two rounds of sends on one network loop. A send costs far more than
  // the bytes in it (on loopback most of a busy relay's time goes into them), so under load each
  // receiver's messages wait this long to share one; after a quiet spell a round goes at once.
  std::chrono::microseconds gather{kRelayDefaultGather};
  // Network threads. The first is whoever runs the io_context given to the server; the others
  // each run an event loop of their own, started by Start and owned by the server. Devices are
  // spread over all of them.
  unsigned threads = 1;
  // A device that enters a room moves to the loop most of the room's other devices are on, so
  // that the room's traffic stays on one thread. Off: devices stay where they were placed.
  bool roomAffinity = true;
  // The key private tables' deals are signed with; one made in memory when not given.
  std::optional<platform::net::PrivateDealKey> dealKey;
  // Set when the node is one of several serving one lobby: where rooms live. Unset, the relay
  // is a single node and holds every room it is asked for.
  std::shared_ptr<RoomDirectory> directory;
  // Sessions that survive a dropped link (devices of the resume version on): how long after the
  // relay last heard from a device its seat is kept for it, what is kept for it meanwhile, and
  // how long a room waits for an away master before the lowest other player present takes the
  // role. The table cannot wait the whole window for its host: after the grace the host is
  // re-chosen, and the device that comes back is a guest.
  // Zero: the silence limit, the same figure.
  std::chrono::milliseconds resumeWindow{0};
  size_t replayMessages = kRelayReplayMessages;
  size_t replayBytes = kRelayReplayBytes;
  std::chrono::milliseconds masterGrace{3000};
  // On: a device whose link drops keeps its seat for the resume window. Off: a lost link is a
  // departure at once, as for the versions before, and a device that tries to resume is told
  // the table went on without it.
  bool resume = true;
  // The newest protocol version this node accepts: a fleet being upgraded can hold its new
  // nodes at the version the old ones speak.
  uint16_t newestVersion = platform::net::kRelayProtocolVersion;
};

// What the relay has done so far; one JSON line of these is logged periodically and at exit.
struct RelayCounters {
  uint64_t connections = 0;  // open now
  uint64_t accepted = 0;     // since start
  uint64_t rooms = 0;
  uint64_t messagesIn = 0;
  uint64_t messagesOut = 0;
  uint64_t refusedFrameSize = 0;
  uint64_t refusedRate = 0;
  uint64_t refusedByteRate = 0;
  uint64_t refusedTooLarge = 0;  // room messages over kRelayMaxMessage from a device
  uint64_t refusedMalformed = 0;
  uint64_t refusedVersion = 0;
  uint64_t droppedSlow = 0;      // receivers whose queue overflowed
  uint64_t droppedSilent = 0;    // devices not heard from within the silence limit
  uint64_t droppedTooLarge = 0;  // messages the relay made too large to send (per receiver)
  uint64_t acceptFailed = 0;
  uint64_t noticesHeld = 0;  // refusals over a connection's notice allowance, not told
  // Operators' figures (the /metrics endpoint).
  uint64_t lobbyMembers = 0;  // devices in the lobby now
  uint64_t lobbyRooms = 0;    // rooms its list shows
  // From a device's frame coming off the socket to its messages queued for every receiver.
  servers::metrics::LatencyHistogram::Snapshot delivery;
  // Cluster: devices sent to the node that holds their room, creates refused because the
  // directory could not be asked, rooms ended here because their claim was lost.
  uint64_t redirected = 0;
  uint64_t refusedDirectory = 0;
  uint64_t roomsFenced = 0;
  // Session resume
  uint64_t resumes = 0;               // sessions taken up again by a new connection
  uint64_t resumeFailedUnknown = 0;   // a token the relay does not hold
  uint64_t resumeFailedWindow = 0;    // too long since the relay last heard from the device
  uint64_t resumeFailedOverflow = 0;  // the buffer dropped something the device lacks
  uint64_t resumeExpired = 0;         // away sessions ended without a try (a departure)
  uint64_t replayed = 0;              // messages sent again on a resume
  uint64_t replayBufferBytes = 0;     // held for devices now
  uint64_t away = 0;                  // sessions waiting for their device now
  // Room affinity: devices moved to their room's network loop, and room messages queued for a
  // receiver by a thread other than its loop's (the cost affinity saves).
  uint64_t movedToRoomLoop = 0;
  uint64_t queuedAcrossLoops = 0;
  // Session resume, continued: a token whose session ended for another reason than its window
  // or its buffer (its room ended on this node, say).
  uint64_t resumeFailedEnded = 0;
};

std::string CountersJson(const RelayCounters& c);

// The room service over the network: RoomCore behind WebSocket (binary frames), with TLS when a
// certificate is given. The acceptor and the timers run on the io_context it is given; devices
// run there and on the server's own event loops (options.threads). The room rules are shared by
// all of them under one lock, which remote calls hold shared. Logs are JSON lines handed to
// `log`.
class RelayServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  RelayServer(boost::asio::io_context& io, RelayServerOptions options, LogSink log);
  // Ends the server's own event loops (they end by themselves once a stopped server has no
  // devices left).
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds and starts accepting; false with the reason in `error` when it cannot.
  bool Start(std::string* error);
  // "ws://HOST:PORT" or "wss://HOST:PORT", once started.
  std::string Url() const;
  uint16_t Port() const;
  // Stops accepting and closes every session with `reason`. The io_context runs out once every
  // device has gone (or the close grace has passed): the counters line is the last thing it
  // logs. Until then the io_context has work. Safe to call more than once.
  void Stop(const std::string& reason);
  RelayCounters Counters() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace servers::relay
