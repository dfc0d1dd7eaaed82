#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/net/RoomMessages.h"

namespace platform::net {

// The transport's identity of one connected device. 0 is never used.
using ClientId = uint32_t;

// Where the room service's messages go. A transport implements it; the core never does I/O.
class RoomCoreSink {
 public:
  virtual ~RoomCoreSink() = default;
  virtual void Deliver(ClientId to, ServiceMessage message) = 0;
};

// Bounds on what one client may ask of the service, so a hostile device cannot make the
// service (or every device in its room) hold unbounded state.
struct RoomCoreLimits {
  size_t maxNameLength = 128;                           // room names and nicknames, in bytes
  size_t maxRoomProperties = 64;                        // distinct custom property keys per room
  size_t maxCachedPerActor = kMaxLiveObjectsPerPlayer;  // networked creations one player keeps
};

// The rules of the room service, shared by every transport (the in-process hub and the relay):
// connection states, the default lobby and its room list, rooms with actor numbers, the master
// client, custom properties, the event cache replayed to late joiners, remote-call fan-out with
// the sender stamped here, removal of a leaver's objects, and closing empty rooms.
//
// Everything a client learns comes back through the sink, the requester's own results included;
// nothing is applied on the client side ahead of the service except what the per-device layer
// does on purpose (its own "all" calls and its own creations).
class RoomCore {
 public:
  enum class ClientState { Disconnected, ConnectedToMaster, InLobby, InRoom };

  explicit RoomCore(RoomCoreSink& sink, RoomCoreLimits limits = {});
  ~RoomCore();
  RoomCore(const RoomCore&) = delete;
  RoomCore& operator=(const RoomCore&) = delete;

  // A new connection; it starts disconnected from the master server and must send a
  // ConnectRequest. Ids are chosen by the transport and must be unique and non-zero.
  void AddClient(ClientId id);
  // The connection is gone: the client leaves its room (others see it leave) and is forgotten.
  void RemoveClient(ClientId id);

  void Handle(ClientId from, ClientMessage message);

  // Handles one remote call exactly as Handle does. It only reads the rooms, so several threads
  // may run it at once, for different senders, as long as nothing else runs meanwhile (a
  // transport guards the core with a shared lock for these and an exclusive one for the rest);
  // the sink's Deliver must then be safe to call from those threads.
  void HandleRemoteCall(ClientId from, RemoteCallRequest& request);

  // Sends the room list to lobby members if the list changed (or a member has not had one yet)
  // since the last flush. Transports call it once per batch, so a burst of changes sends one
  // list.
  void FlushLobby();

  // ---- inspection (tests, counters) ----
  ClientState StateOf(ClientId id) const;
  size_t RoomCount() const { return rooms_.size(); }
  bool HasRoom(std::string_view name) const;
  // Actor numbers present in the room, ascending; empty if there is no such room.
  std::vector<ActorNumber> ActorsIn(std::string_view room) const;
  ActorNumber MasterOf(std::string_view room) const;
  size_t CachedEventCount(std::string_view room) const;
  uint64_t MessagesSent() const { return sent_.load(std::memory_order_relaxed); }

 private:
  struct Member {
    ActorNumber actor;
    ClientId client;
  };
  struct CachedEvent {
    // Exactly one is set: a networked creation (owned by its creator) or the room's scene.
    std::shared_ptr<const NetworkCreation> creation;
    SceneRef scene;
  };
  struct Room {
    std::string name;
    RoomOptions options;
    std::vector<Member> members;  // ascending actor numbers (they only ever grow)
    ActorNumber nextActor = 1;
    ActorNumber master = 0;
    std::vector<CachedEvent> cache;  // in the order the events happened
    bool listed = false;             // present in the last list lobby members were sent
  };
  struct Client {
    ClientState state = ClientState::Disconnected;
    std::string nickname;
    Room* room = nullptr;
    ActorNumber actor = 0;
    bool needsRoomList = false;
  };

  void Send(ClientId to, ServiceMessage message);
  void Refuse(ClientId to, std::string message);

  void OnConnect(ClientId id, Client& c);
  void OnDisconnect(ClientId id, Client& c);
  void OnJoinLobby(ClientId id, Client& c);
  void OnCreateRoom(ClientId id, Client& c, CreateRoomRequest& m);
  void OnJoinRoom(ClientId id, Client& c, const JoinRoomRequest& m);
  void OnLeaveRoom(ClientId id, Client& c);
  void OnSetNickname(ClientId id, Client& c, SetNicknameRequest& m);
  void OnSetProperties(ClientId id, Client& c, SetRoomPropertiesRequest& m);
  void OnRemoteCall(ClientId id, const Client& c, RemoteCallRequest& m);
  void OnCreateObject(ClientId id, Client& c, CreateObjectRequest& m);
  // Refuses a networked creation, naming its view id, and has the creator remove its own copy
  // (which exists nowhere else).
  void RefuseCreation(ClientId id, ViewId viewId, const std::string& why);
  void OnDestroyObject(ClientId id, Client& c, const DestroyObjectRequest& m);
  void OnLoadScene(ClientId id, Client& c, LoadSceneRequest& m);

  // True when the client is in a room; otherwise refuses, naming the operation.
  bool RequireRoom(ClientId id, const Client& c, const char* operation);
  // Hands a message to the sink; the count is added by the caller (one add per fan-out).
  void SendUncounted(ClientId to, ServiceMessage message) { sink_.Deliver(to, std::move(message)); }
  void EnterRoom(ClientId id, Client& c, Room& room);
  // Takes the client out of its room: its objects are dropped, the others are told, the master
  // is re-chosen and an emptied room is closed.
  void ExitRoom(Client& c);
  void LeaveLobby(ClientId id, Client& c);
  void CloseRoom(Room& room);
  void MarkLobbyDirty() { lobbyDirty_ = true; }
  Room* FindRoomByName(std::string_view name) const;
  const Member* FindMember(const Room& room, ActorNumber actor) const;
  static bool IsListable(const Room& room) { return room.options.isVisible && room.options.isOpen; }
  RoomInfo ListEntry(const Room& room, bool removed) const;

  RoomCoreSink& sink_;
  RoomCoreLimits limits_;
  std::unordered_map<ClientId, Client> clients_;
  std::vector<std::unique_ptr<Room>> rooms_;  // creation order, which is the list order
  std::vector<ClientId> lobby_;               // joining order
  std::vector<RoomInfo> removedSinceFlush_;
  bool lobbyDirty_ = false;
  bool lobbyNewcomer_ = false;  // someone joined the lobby and has not had a list yet
  std::atomic<uint64_t> sent_{0};
};

}  // namespace platform::net
