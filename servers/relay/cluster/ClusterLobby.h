#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/RoomMessages.h"

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;

namespace servers::relay::cluster {

// The lobby across relay nodes over NATS subjects. Each node publishes what changed in its own
// rooms' entries on a subject per stake (the rooms' "Money" property), asks the others for
// their whole lists once when it starts, and says four times a second that it is alive; each
// keeps the merged list, so its lobby members see every node's tables. A node not heard from
// for `silence` is taken to be gone and its tables leave the list within a second of its
// death; a node heard from again after that (it was cut off, not dead) is asked for its whole
// list, which it sends to nobody else's cost.
class ClusterLobby {
 public:
  using Entries = std::vector<platform::net::RoomInfo>;
  using LogSink = std::function<void(const std::string& line)>;
  struct Options {
    std::string nodeId;
    // A heartbeat is the node's id on one subject: about 35 bytes as each other node receives
    // it whatever the node holds, so some 140 bytes a second from each node to each other.
    std::chrono::milliseconds heartbeat{250};
    // Two beats missed and a third late; the silent are looked for every half beat.
    std::chrono::milliseconds silence{700};
  };
  // Entries a message carries at most; a node's whole list goes in several.
  static constexpr size_t kEntriesPerMessage = 256;
  static constexpr const char* kSubjectPrefix = "threecard.lobby.";

  ClusterLobby(__natsConnection* nc, Options options, LogSink log);
  ~ClusterLobby();
  ClusterLobby(const ClusterLobby&) = delete;
  ClusterLobby& operator=(const ClusterLobby&) = delete;

  // Subscribes and asks the other nodes for their lists. `merge` takes other nodes' entries
  // (from NATS's own thread); `own` gives this node's listed rooms.
  bool Start(std::function<void(Entries)> merge, std::function<Entries()> own, std::string* error);
  // This node's changed entries; never waits.
  void Publish(const Entries& entries);
  // Takes this node's tables off the other nodes' lists at once; nothing of this node is listed
  // after it (its rooms closing one by one would otherwise list them again).
  void Leave();
  // Takes this node's tables off the other nodes' lists and stops.
  void Stop();
  // Other nodes heard from within the silence limit, and the rooms listed for them.
  size_t RemoteNodes() const;
  size_t RemoteRooms() const;

  // The subject a room's entry goes on: its stake's text in hex ("none" without one).
  static std::string SubjectOf(const platform::net::RoomInfo& entry);

 private:
  static void OnMessage(__natsConnection*, __natsSubscription*, __natsMsg* msg, void* self);
  void Handle(const std::string& subject, const std::string& data);
  void Send(const std::string& subject, const Entries& entries);
  void SendOwn();
  void Beats();

  __natsConnection* nc_;
  Options options_;
  LogSink log_;
  std::function<void(Entries)> merge_;
  std::function<Entries()> own_;
  std::vector<__natsSubscription*> subs_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool leaving_ = false;
  // When this node last asked everyone for their lists: a node first heard from soon after is
  // answering that, not back from a silence.
  std::chrono::steady_clock::time_point syncedAt_;
  int inFlight_ = 0;  // messages being handled on NATS's thread; Stop waits for them
  struct Peer {
    std::chrono::steady_clock::time_point heard;
    std::set<std::string> rooms;
  };
  std::map<std::string, Peer> peers_;
  std::thread beats_;
};

}  // namespace servers::relay::cluster
