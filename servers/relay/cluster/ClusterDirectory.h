#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "servers/relay/RoomDirectory.h"
#include "servers/relay/cluster/ClusterLobby.h"
#include "servers/relay/cluster/NatsBucket.h"

namespace servers::metrics {
class PrometheusText;
}

namespace servers::relay::cluster {

struct ClusterOptions {
  std::vector<std::string> nats;  // nats://HOST:PORT of the cluster's servers
  std::string nodeId;
  std::string advertise;  // ws://HOST:PORT devices reach this node at
  std::string bucket = "threecard-rooms";
  // Replicas of the claims: three copies survive the loss of any one NATS server; a cluster of
  // fewer servers (a test, a single-machine trial) needs fewer.
  int replicas = 3;
  // A claim expires this long after its last renewal. The node renews it every lease / 5 and
  // stops serving a room once lease * kFenceShare has passed since the last renewal the servers
  // acknowledged (counted from when that renewal was sent), so a room is served by nobody
  // rather than by two nodes: another can only claim it once the lease has run out.
  // Long enough that the fence outlasts the NATS servers choosing a new leader for the bucket
  // when the old one dies or is cut off (up to 10 s without a leader with nats-server 2.9,
  // seen from the nodes, and the failed renewals are tried again every request time-out): a
  // shorter lease ends every room of every node whenever that happens.
  std::chrono::milliseconds lease{30000};
  std::chrono::milliseconds requestTimeout{1000};
  // A claim whose room is not (yet) on this node is kept this long before it is let go: the
  // create that follows the claim may still be on its way.
  std::chrono::milliseconds createGrace{3000};
  // A create that finds the bucket unable to answer (its stream choosing a new leader after a
  // NATS server went, which can take over 10 s) is tried again, with growing pauses, until this
  // long after the first such create began. The deadline is shared by every create meanwhile:
  // each holds its device's network thread while it waits, so a burst of creates in an outage
  // costs that thread the window once, not once per create. With the last try's own request
  // time-outs it stays inside the time a device waits for a silent relay.
  std::chrono::milliseconds createRetry{8000};
  // Off only where a test must see the fence without any renewal.
  bool renew = true;
};

inline constexpr double kFenceShare = 0.6;
// Threads that renew one pass's claims side by side, one per 64 claims up to this many.
inline constexpr size_t kRenewers = 16;

// What the directory has done, for the metrics.
struct ClusterCounters {
  uint64_t claimsHeld = 0;
  uint64_t claimsWon = 0;
  uint64_t claimsLost = 0;    // taken or expired while the room lived: the room ended here
  uint64_t claimsFenced = 0;  // not renewed in time: the room ended here
  uint64_t renewals = 0;
  uint64_t renewalFailures = 0;
  uint64_t directoryErrors = 0;
  bool connected = false;
  uint64_t lobbyNodes = 0;  // other nodes whose tables are in this node's lobby
  uint64_t lobbyRemoteRooms = 0;
};

// The directory's counters as Prometheus samples.
void WriteClusterMetrics(const ClusterCounters& c, servers::metrics::PrometheusText& out);

// Room ownership across relay nodes, on a JetStream key-value bucket: a room's name is claimed
// with a create that succeeds only while the key is absent, renewed with revision-checked
// updates while the room lives, and let go (an empty value, revision-checked) once it is gone.
// The claim's latest revision is the room's fencing token.
class ClusterDirectory final : public RoomDirectory {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  ClusterDirectory(ClusterOptions options, LogSink log);
  ~ClusterDirectory() override;

  // Connects and opens the bucket; false with `error` when it cannot.
  bool Open(std::string* error);

  void Attach(Host host) override;
  Placement PlaceNewRoom(const std::string& room) override;
  Placement Locate(const std::string& room) override;
  void Leaving() override;
  void Detach() override;
  void ListingsChanged(const std::vector<platform::net::RoomInfo>& entries) override;
  void CheckFences() override;
  uint64_t ClaimToken(const std::string& room) const override;

  ClusterCounters Counters() const;
  // The revision this node holds `room`'s claim at, or 0.
  uint64_t RevisionOf(const std::string& room) const;
  const ClusterOptions& Options() const { return options_; }

  // The key a room's claim is stored under: its name in hex, so any name is a valid key and
  // none can reach another key's place.
  static std::string KeyOf(const std::string& room);

  // What a refused renewal means, judged from the key's latest entry as the bucket's leader
  // holds it (`latest`; none, with `error` set, when the leader could not be asked).
  enum class Refusal {
    Keep,   // the entry still names `nodeId`: hold the room at the entry's revision
    Retry,  // nothing could be learnt: ask again soon; the fence still holds
    Lost,   // let go, expired or someone else's: the room ends here
  };
  static Refusal JudgeRefusal(const std::optional<NatsBucket::Entry>& latest,
                              const std::string& error, const std::string& nodeId);

 private:
  using Clock = std::chrono::steady_clock;
  struct Claim {
    uint64_t revision = 0;
    // The revision it was won at. Renewals raise `revision` while the holder stays; whoever
    // claims the name after this node is above every revision of this claim, so the first one
    // orders holders and stays the same for the room's whole life here.
    uint64_t token = 0;
    Clock::time_point confirmedAt;  // when the last acknowledged write of it was sent
    Clock::time_point claimedAt;
  };
  std::string Value() const;
  // Who holds the room according to `entry`: empty node id when nobody.
  struct Holder {
    std::string node, url;
  };
  static Holder Parse(const NatsBucket::Entry& entry);
  void Renewals();
  // Ends every room whose claim is past its fence; then the earliest fence of the rest.
  void FenceLate();
  // The earliest fence, on the steady clock (never later than the true one).
  void LowerFenceAt(Clock::time_point at);
  // True when the renewal did not go through and should be tried again soon; `error` then
  // says why.
  bool RenewOne(const std::string& room, Claim claim, const std::vector<std::string>& live,
                std::string* error);
  // Before another try of a create (begun at `startedAt`) the bucket did not answer: waits
  // `*pause` (then doubles it), or up to the shared retry deadline if that comes first, and says
  // true; says false once the deadline has passed, or the directory is stopping.
  bool PauseBeforeRetry(std::chrono::milliseconds* pause, Clock::time_point startedAt);
  void End(const std::string& room, const std::string& why, bool fenced);
  void Log(const std::string& event, const std::string& room, const std::string& detail);

  ClusterOptions options_;
  LogSink log_;
  NatsBucket bucket_;
  Host host_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<std::string, Claim> claims_;
  // Since when creates have found the bucket unable to answer; cleared by any claim won.
  std::optional<Clock::time_point> unansweredSince_;
  Clock::time_point lastUnanswered_{};
  bool stopping_ = false;
  std::thread renewer_;
  std::unique_ptr<ClusterLobby> lobby_;
  std::atomic<int64_t> fenceAt_{INT64_MAX};
  std::atomic<uint64_t> won_{0}, lost_{0}, fenced_{0}, renewals_{0}, renewalFailures_{0},
      errors_{0};
};

}  // namespace servers::relay::cluster
