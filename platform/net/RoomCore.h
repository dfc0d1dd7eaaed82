#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/net/PrivateDealKey.h"
#include "platform/net/PrivateDealer.h"
#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {

// The transport's identity of one connected device. 0 is never used.
using ClientId = uint32_t;

// Where the room service's messages go. A transport implements it; the core never does I/O.
class RoomCoreSink {
 public:
  virtual ~RoomCoreSink() = default;
  virtual void Deliver(ClientId to, ServiceMessage message) = 0;
  // Something the operator should hear about that no single device's refusal covers (the room
  // list of older devices cut to fit a frame).
  virtual void Report(const std::string& /*what*/) {}
  // Bytes sent to the device and not yet on its link, where the transport knows; a newcomer's
  // pages wait while its link still holds a flush's worth.
  virtual size_t Backlog(ClientId /*id*/) { return 0; }
  // Cluster: the lobby entries of this service's own rooms that changed (or left the list,
  // flagged removed), as lobby members are sent them; other services merge them into theirs.
  virtual void ListingsChanged(const std::vector<RoomInfo>& /*entries*/) {}
};

// How a lobby member gets the room list: in pages and then as changes (this build's devices),
// or whole in one message each time it changes (devices of the first relay protocol version).
enum class LobbyForm { Changes, WholeList };

// Bounds on what one client may ask of the service, so a hostile device cannot make the
// service (or every device in its room) hold unbounded state.
struct RoomCoreLimits {
  size_t maxNameLength = 128;                           // room names and nicknames, in bytes
  size_t maxRoomProperties = 64;                        // distinct custom property keys per room
  size_t maxCachedPerActor = kMaxLiveObjectsPerPlayer;  // networked creations one player keeps
  size_t maxCachedBytesPerActor = kMaxCachedBytesPerPlayer;
  size_t maxCachedBytesPerRoom = kMaxCachedBytesPerRoom;
  size_t maxPropertyBytes = kMaxRoomPropertyBytes;  // a room's properties and its listed keys
  size_t maxListedBytes = kMaxListedPropertyBytes;  // the listed properties' keys and values
  // Largest single message the service sends; what would be larger is refused or split.
  size_t maxMessageBytes = kMaxRoomMessageBytes;
  // Room list parts are cut at this size, and a device new to the lobby is sent at most
  // lobbyBytesPerFlush of its pages per flush, so a long list never floods one link at once.
  size_t lobbyPageBytes = kMaxFrameBytes / 4;
  size_t lobbyBytesPerFlush = 256 * 1024;
  // Seconds between two sends of the lobby's changes: a burst of changes in between goes out as
  // one part holding each changed room once.
  double lobbyInterval = 0.25;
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
  // `privateDeals`: the device speaks the private tables' messages (relay protocol
  // kRelayPrivateVersion on), so it may create and join rooms the service deals for.
  // `handProofs`: it also speaks the signed hands of kRelayHandProofVersion.
  void AddClient(ClientId id, LobbyForm form = LobbyForm::Changes, bool privateDeals = true,
                 bool handProofs = true);
  // The connection is gone: the client leaves its room (others see it leave) and is forgotten.
  void RemoveClient(ClientId id);

  void Handle(ClientId from, ClientMessage message);

  // When the client is its room's master, the role passes to the lowest actor of the room whose
  // client `eligible` accepts (everyone is told, the client too); nothing happens when it is not
  // master or nobody else is eligible. For a transport that keeps an away device in its room.
  void PassMaster(ClientId id, const std::function<bool(ClientId)>& eligible);

  // Handles one remote call exactly as Handle does. It only reads the rooms, so several threads
  // may run it at once, for different senders, as long as nothing else runs meanwhile (a
  // transport guards the core with a shared lock for these and an exclusive one for the rest);
  // the sink's Deliver must then be safe to call from those threads.
  void HandleRemoteCall(ClientId from, RemoteCallRequest& request);

  // Sends lobby members what they lack: a newcomer the next pages of the list, everyone the
  // rooms changed since the last send once lobbyInterval has passed since it (`now` in seconds
  // on any steady clock; without it, the changes go at once). Transports call it after every
  // batch of messages and on a timer, so changes held back by the interval still go out.
  void FlushLobby(std::optional<double> now = std::nullopt);

  // The key this service signs its private deals with (one made in memory until set).
  void SetDealKey(const PrivateDealKey& key) { dealKey_ = key; }
  const PrivateDealKey& DealKey() const { return dealKey_; }
  // Where the dealers of rooms created from now on take their seeds (simulations only).
  void SetDealSeedSource(PrivateDealer::SeedSource seeds) { dealSeeds_ = std::move(seeds); }

  // ---- inspection (tests, counters) ----
  // The dealer of a private room, or null.
  PrivateDealer* DealerOf(std::string_view room) const;
  ClientState StateOf(ClientId id) const;
  // The name of the room this service holds that `id` is in; empty when it is in none.
  std::string RoomOf(ClientId id) const;
  // Rooms held here; rooms listed for another service are not counted.
  size_t RoomCount() const { return rooms_.size() - remoteRooms_; }
  bool HasRoom(std::string_view name) const;
  // Actor numbers present in the room, ascending; empty if there is no such room.
  std::vector<ActorNumber> ActorsIn(std::string_view room) const;
  ActorNumber MasterOf(std::string_view room) const;
  size_t CachedEventCount(std::string_view room) const;
  // Encoded bytes of the networked objects the room holds; of every room with no name given.
  size_t CachedBytes(std::string_view room) const;
  size_t CachedBytes() const;
  // True once the lobby member holds the whole room list.
  bool HasWholeList(ClientId id) const;
  uint64_t MessagesSent() const { return sent_.load(std::memory_order_relaxed); }
  // ---- cluster ----
  // Lists a room another service holds, or (an entry flagged removed) takes it off the list.
  // Such a room is only listed: it cannot be joined here, and a room of the same name created
  // here (its name was free again in the cluster's directory) replaces its entry.
  void SetRemoteRoom(RoomInfo entry);
  // The lobby entries of the rooms held here that are listed, in list order.
  std::vector<RoomInfo> LocalListings() const;

  // The connections of the room's members; empty if there is no such room.
  std::vector<ClientId> ClientsIn(std::string_view room) const;
  // Every room's name, in creation order.
  std::vector<std::string> RoomNames() const;
  // Devices in the lobby now, and the rooms its list shows them.
  size_t LobbyMemberCount() const { return lobby_.size(); }
  size_t ListedRoomCount() const {
    size_t n = 0;
    for (const auto& room : rooms_)
      n += IsListable(*room) ? 1 : 0;
    return n;
  }

 private:
  struct Member {
    ActorNumber actor;
    ClientId client;
  };
  struct CachedEvent {
    // Exactly one is set: a networked creation (owned by its creator) or the room's scene.
    std::shared_ptr<const NetworkCreation> creation;
    SceneRef scene;
    size_t bytes = 0;  // the creation's encoded size
  };
  struct Room {
    std::string name;
    RoomOptions options;
    std::vector<Member> members;  // ascending actor numbers (they only ever grow)
    ActorNumber nextActor = 1;
    ActorNumber master = 0;
    std::vector<CachedEvent> cache;  // in the order the events happened
    size_t cacheBytes = 0;
    uint64_t seq = 0;      // creation order, never reused: the room list's order
    bool listed = false;   // lobby members may hold it as listed
    bool changed = false;  // its entry changed since the lobby was last sent changes
    // Private tables: the room's dealer, and its members as the dealer sees them.
    std::unique_ptr<PrivateDealer> dealer;
    std::vector<PrivateDealer::Member> dealMembers;
    bool remote = false;  // listed for another service: remoteEntry is its entry
    RoomInfo remoteEntry;
  };
  struct Client {
    ClientState state = ClientState::Disconnected;
    std::string nickname;
    Room* room = nullptr;
    ActorNumber actor = 0;
    LobbyForm form = LobbyForm::Changes;
    bool needsRoomList = false;  // in the lobby and does not hold the whole list yet
    // Paging: the seq of the last room sent in a page (0 before the first page). Changes to
    // rooms up to it are sent as changes; the rest come with the pages.
    uint64_t pagedUpTo = 0;
    bool privateDeals = true;  // may sit at a private table
    bool handProofs = true;    // speaks the private tables' signed hands
  };
  struct RemovedEntry {
    uint64_t seq;
    RoomInfo entry;
    bool remote = false;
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
  void ListingChanged(Room& room) {
    room.changed = true;
    lobbyDirty_ = true;
  }
  void SendLobbyChanges();
  void SendPages(ClientId id, Client& c);
  void SendWholeLists(const std::vector<RoomInfo>& removed, bool everyone);
  // Sends `entries` to `to` as parts of at most lobbyPageBytes, the last one marked complete.
  void SendParts(ClientId to,
                 const std::vector<std::shared_ptr<const std::vector<RoomInfo>>>& parts,
                 bool complete);
  std::vector<std::shared_ptr<const std::vector<RoomInfo>>> CutIntoParts(
      std::vector<RoomInfo> entries) const;
  // Why `actor` may not write `key` = `value`, or nothing when it may.
  std::optional<std::string> WriteRefusal(const Room& room, ActorNumber actor,
                                          const std::string& key, const WireScalar& value) const;
  // Why a room with these options cannot be held, or nothing.
  std::optional<std::string> PropertyRefusal(const RoomOptions& options) const;
  JoinedRoom MakeJoined(const Room& room, ActorNumber actor) const;
  Room* FindRoomByName(std::string_view name) const;
  const Member* FindMember(const Room& room, ActorNumber actor) const;
  static bool IsListable(const Room& room) {
    return room.remote || (room.options.isVisible && room.options.isOpen);
  }
  RoomInfo ListEntry(const Room& room, bool removed) const;

  // Private tables.
  static bool IsPrivate(const RoomOptions& options);
  PrivateDealer::Room DealRoom(Room& room);
  template <class M>
  void OnPrivateDeal(ClientId id, Client& c, M& m);
  void TickDeals(double now);

  RoomCoreSink& sink_;
  RoomCoreLimits limits_;
  std::unordered_map<ClientId, Client> clients_;
  std::vector<std::unique_ptr<Room>> rooms_;  // creation order (ascending seq), the list order
  std::unordered_map<std::string_view, Room*> byName_;  // keys view the rooms' own names
  uint64_t nextSeq_ = 1;
  size_t remoteRooms_ = 0;
  std::vector<ClientId> lobby_;  // joining order
  std::vector<RemovedEntry> removedSinceFlush_;
  bool lobbyDirty_ = false;
  bool lobbyNewcomer_ = false;  // someone in the lobby does not hold the whole list yet
  std::optional<double> lastChangesSent_;
  bool wholeListCut_ = false;  // the last whole list was cut to fit (reported once per episode)
  std::atomic<uint64_t> sent_{0};
  PrivateDealKey dealKey_;
  PrivateDealer::SeedSource dealSeeds_;
  double now_ = 0;  // the latest time a transport gave
};

}  // namespace platform::net
