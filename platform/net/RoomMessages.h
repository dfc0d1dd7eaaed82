#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/WireValue.h"

// Every message a device and the room service exchange, one definition each. Each message has a
// stable type code (kType) that the binary codec writes; codes are never reused or renumbered,
// so devices and relays of different builds agree on what a frame holds.
namespace platform::net {

// The service's number of a player in a room: 1 for the room's first player, never reused in
// that room. 0 means "nobody" (and, as an owner, "the room itself").
using ActorNumber = int32_t;
// Identifier of a networked object, unique in the room and equal on every device. 0 is invalid.
using ViewId = int32_t;

// Objects a player creates get ids actor * kViewIdsPerActor + n (n = 1..999), so the first object
// of actor 1 is 1001. Ids below kViewIdsPerActor belong to scene objects, fixed by the scene.
inline constexpr int32_t kViewIdsPerActor = 1000;
// Highest actor number whose view ids still fit a 32-bit integer.
inline constexpr ActorNumber kMaxActorNumber =
    std::numeric_limits<int32_t>::max() / kViewIdsPerActor - 1;

// Networked objects one player may keep alive in a room. The device refuses to create more and
// the service refuses to hold more, so no object ever exists on its creator alone.
inline constexpr size_t kMaxLiveObjectsPerPlayer = 256;
// The same objects in bytes (their encoded size): what one player, and one room, may make the
// service hold and replay to every late joiner. A room's whole cache stays far below what a
// joiner's link may have queued before it counts as too slow.
inline constexpr size_t kMaxCachedBytesPerPlayer = 128 * 1024;
inline constexpr size_t kMaxCachedBytesPerRoom = 512 * 1024;

// A room's custom properties, keys and values, in encoded bytes. Every joiner receives them all
// in one message, so they stay well inside one frame.
inline constexpr size_t kMaxRoomPropertyBytes = 8 * 1024;
// The part of them listed in the lobby (per room): every lobby member holds every room's listed
// properties, so these are kept small.
inline constexpr size_t kMaxListedPropertyBytes = 256;

inline constexpr ActorNumber ActorOfViewId(ViewId id) {
  return id / kViewIdsPerActor;
}
inline constexpr bool IsSceneViewId(ViewId id) {
  return id > 0 && id < kViewIdsPerActor;
}

enum class RpcTarget : uint8_t { All = 0, Others = 1, Player = 2 };

// A remote call on one networked object. The sender fills the first five fields; the service
// overwrites the sender stamp, so a device can never pose as another player or as the master.
struct RemoteCall {
  ViewId viewId = 0;
  std::string name;
  WireArgs args;
  RpcTarget target = RpcTarget::All;
  ActorNumber targetActor = 0;  // only for RpcTarget::Player
  // Stamped by the service when it accepts the call.
  ActorNumber senderActor = 0;
  bool senderIsMaster = false;  // the service's view at the moment it accepted the call

  bool operator==(const RemoteCall&) const = default;
};

// A networked creation of a named template. `owner` is stamped by the service.
struct NetworkCreation {
  ViewId viewId = 0;
  ActorNumber owner = 0;
  std::string templateName;
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
  WireArgs data;  // instantiation data, handed to the created object on every device

  bool operator==(const NetworkCreation&) const = default;
};

struct PlayerInfo {
  ActorNumber actor = 0;
  std::string nickname;
  bool operator==(const PlayerInfo&) const = default;
};

struct RoomOptions {
  int32_t maxPlayers = 0;  // 0: no limit
  bool isVisible = true;   // listed in the lobby
  bool isOpen = true;      // others may join
  WireDict customProperties;
  std::vector<std::string> lobbyProperties;  // keys shown in the lobby list, in this order
  bool operator==(const RoomOptions&) const = default;
};

// One entry of the lobby's room list. An entry flagged as removed carries only the name: the
// room left the list (closed, emptied or hidden) since the last list.
struct RoomInfo {
  std::string name;
  WireDict properties;  // only the lobby-listed keys, in the room's listed order
  int32_t playerCount = 0;
  int32_t maxPlayers = 0;
  bool removed = false;
  bool operator==(const RoomInfo&) const = default;
};

// ---- device -> service ----

struct ConnectRequest {
  static constexpr uint8_t kType = 1;
  static constexpr const char* kName = "ConnectRequest";
  bool operator==(const ConnectRequest&) const = default;
};
struct DisconnectRequest {
  static constexpr uint8_t kType = 2;
  static constexpr const char* kName = "DisconnectRequest";
  bool operator==(const DisconnectRequest&) const = default;
};
struct JoinLobbyRequest {
  static constexpr uint8_t kType = 3;
  static constexpr const char* kName = "JoinLobbyRequest";
  bool operator==(const JoinLobbyRequest&) const = default;
};
struct CreateRoomRequest {
  static constexpr uint8_t kType = 4;
  static constexpr const char* kName = "CreateRoomRequest";
  std::string name;
  RoomOptions options;
  bool operator==(const CreateRoomRequest&) const = default;
};
struct JoinRoomRequest {
  static constexpr uint8_t kType = 5;
  static constexpr const char* kName = "JoinRoomRequest";
  std::string name;
  bool operator==(const JoinRoomRequest&) const = default;
};
struct LeaveRoomRequest {
  static constexpr uint8_t kType = 6;
  static constexpr const char* kName = "LeaveRoomRequest";
  bool operator==(const LeaveRoomRequest&) const = default;
};
struct SetNicknameRequest {
  static constexpr uint8_t kType = 7;
  static constexpr const char* kName = "SetNicknameRequest";
  std::string nickname;
  bool operator==(const SetNicknameRequest&) const = default;
};
struct SetRoomPropertiesRequest {
  static constexpr uint8_t kType = 8;
  static constexpr const char* kName = "SetRoomPropertiesRequest";
  WireDict properties;  // only the keys written
  bool operator==(const SetRoomPropertiesRequest&) const = default;
};
// The call is shared, not copied, on its way to every receiver; the sender hands it over and
// must not touch it afterwards (the service writes the sender stamp into it).
struct RemoteCallRequest {
  static constexpr uint8_t kType = 9;
  static constexpr const char* kName = "RemoteCallRequest";
  std::shared_ptr<RemoteCall> call;
};
struct CreateObjectRequest {
  static constexpr uint8_t kType = 10;
  static constexpr const char* kName = "CreateObjectRequest";
  std::shared_ptr<NetworkCreation> creation;
};
struct DestroyObjectRequest {
  static constexpr uint8_t kType = 11;
  static constexpr const char* kName = "DestroyObjectRequest";
  ViewId viewId = 0;
  bool operator==(const DestroyObjectRequest&) const = default;
};
// A scene named by build index (when >= 0) or by name; every device registers the same scenes
// under the same indexes and names.
struct SceneRef {
  std::string name;
  int32_t buildIndex = -1;
  bool operator==(const SceneRef&) const = default;
};

// The master's networked scene load; every other device in the room follows it.
struct LoadSceneRequest {
  static constexpr uint8_t kType = 12;
  static constexpr const char* kName = "LoadSceneRequest";
  SceneRef scene;
  bool operator==(const LoadSceneRequest&) const = default;
};

// Private tables: the service deals. The master names the seats of a deal; each seat's owner
// adds a seed once it has seen the dealer's commitment; a seat's owner asks for the comparison
// of a show or a side show; the master closes the deal with the seats still in it. Deals are
// named by the service's own number, so a late message of an earlier deal is never taken for
// the running one.
enum class PrivateCompareKind : int32_t { Show = 1, SideShow = 2, Final = 3 };

struct PrivateDealStart {
  static constexpr uint8_t kType = 13;
  static constexpr const char* kName = "PrivateDealStart";
  std::vector<int32_t> seats;  // seat ids in seat order
  bool operator==(const PrivateDealStart&) const = default;
};
struct PrivateDealSeed {
  static constexpr uint8_t kType = 14;
  static constexpr const char* kName = "PrivateDealSeed";
  int32_t deal = 0;
  Bytes seed;  // 32 bytes from the device's cryptographic source
  bool operator==(const PrivateDealSeed&) const = default;
};
struct PrivateDealCompare {
  static constexpr uint8_t kType = 15;
  static constexpr const char* kName = "PrivateDealCompare";
  int32_t deal = 0;
  int32_t kind = 0;       // PrivateCompareKind::Show or SideShow
  int32_t requester = 0;  // seat ids
  int32_t asked = 0;
  bool operator==(const PrivateDealCompare&) const = default;
};
struct PrivateDealFinish {
  static constexpr uint8_t kType = 16;
  static constexpr const char* kName = "PrivateDealFinish";
  int32_t deal = 0;
  std::vector<int32_t> seatsIn;  // the seats still in the deal, in seat order
  bool operator==(const PrivateDealFinish&) const = default;
};

// Private tables, every sent hand checked by every device: once a deal's seeds are revealed, a
// dealt device publishes the hand it was sent with the dealer's signature over it, so every
// device can hold the dealer to each hand it sent, shown or not. Only devices of relay protocol
// kRelayHandProofVersion on send or receive it.
struct PrivateDealHandProof {
  static constexpr uint8_t kType = 17;
  static constexpr const char* kName = "PrivateDealHandProof";
  int32_t deal = 0;
  int32_t seat = 0;
  Bytes cards;      // three pack indices, as the dealer sent them
  Bytes signature;  // the dealer's, over PrivateDealText::Hand
  bool operator==(const PrivateDealHandProof&) const = default;
};

using ClientMessage =
    std::variant<ConnectRequest, DisconnectRequest, JoinLobbyRequest, CreateRoomRequest,
                 JoinRoomRequest, LeaveRoomRequest, SetNicknameRequest, SetRoomPropertiesRequest,
                 RemoteCallRequest, CreateObjectRequest, DestroyObjectRequest, LoadSceneRequest,
                 PrivateDealStart, PrivateDealSeed, PrivateDealCompare, PrivateDealFinish,
                 PrivateDealHandProof>;

// ---- service -> device ----

struct ConnectedToMaster {
  static constexpr uint8_t kType = 101;
  static constexpr const char* kName = "ConnectedToMaster";
  bool operator==(const ConnectedToMaster&) const = default;
};
struct Disconnected {
  static constexpr uint8_t kType = 102;
  static constexpr const char* kName = "Disconnected";
  std::string reason;
  bool operator==(const Disconnected&) const = default;
};
struct JoinedLobby {
  static constexpr uint8_t kType = 103;
  static constexpr const char* kName = "JoinedLobby";
  bool operator==(const JoinedLobby&) const = default;
};
// The whole list, shared by every lobby member it goes to. Only for devices of the first relay
// protocol version; the others get RoomListChanges.
struct RoomListUpdate {
  static constexpr uint8_t kType = 104;
  static constexpr const char* kName = "RoomListUpdate";
  std::shared_ptr<const std::vector<RoomInfo>> rooms;
};
struct CreatedRoom {
  static constexpr uint8_t kType = 105;
  static constexpr const char* kName = "CreatedRoom";
  std::string name;
  bool operator==(const CreatedRoom&) const = default;
};
struct CreateRoomFailed {
  static constexpr uint8_t kType = 106;
  static constexpr const char* kName = "CreateRoomFailed";
  std::string message;
  bool operator==(const CreateRoomFailed&) const = default;
};
// Everything a device needs to mirror the room it entered; the event cache follows it.
struct JoinedRoom {
  static constexpr uint8_t kType = 107;
  static constexpr const char* kName = "JoinedRoom";
  std::string name;
  ActorNumber localActor = 0;
  ActorNumber masterActor = 0;
  RoomOptions options;              // with every custom property's current value
  std::vector<PlayerInfo> players;  // ascending actor numbers, the joiner included
  bool operator==(const JoinedRoom&) const = default;
};
struct JoinRoomFailed {
  static constexpr uint8_t kType = 108;
  static constexpr const char* kName = "JoinRoomFailed";
  std::string message;
  bool operator==(const JoinRoomFailed&) const = default;
};
struct LeftRoom {
  static constexpr uint8_t kType = 109;
  static constexpr const char* kName = "LeftRoom";
  bool operator==(const LeftRoom&) const = default;
};
struct PlayerEntered {
  static constexpr uint8_t kType = 110;
  static constexpr const char* kName = "PlayerEntered";
  PlayerInfo player;
  bool operator==(const PlayerEntered&) const = default;
};
// The player has gone; every object it created goes with it on every remaining device.
struct PlayerLeft {
  static constexpr uint8_t kType = 111;
  static constexpr const char* kName = "PlayerLeft";
  ActorNumber actor = 0;
  bool operator==(const PlayerLeft&) const = default;
};
struct MasterSwitched {
  static constexpr uint8_t kType = 112;
  static constexpr const char* kName = "MasterSwitched";
  ActorNumber newMaster = 0;
  bool operator==(const MasterSwitched&) const = default;
};
struct NicknameChanged {
  static constexpr uint8_t kType = 113;
  static constexpr const char* kName = "NicknameChanged";
  ActorNumber actor = 0;
  std::string nickname;
  bool operator==(const NicknameChanged&) const = default;
};
struct RoomPropertiesChanged {
  static constexpr uint8_t kType = 114;
  static constexpr const char* kName = "RoomPropertiesChanged";
  std::shared_ptr<const WireDict> changed;
  ActorNumber writer = 0;
};
struct RemoteCallArrived {
  static constexpr uint8_t kType = 115;
  static constexpr const char* kName = "RemoteCallArrived";
  std::shared_ptr<const RemoteCall> call;
};
struct ObjectCreated {
  static constexpr uint8_t kType = 116;
  static constexpr const char* kName = "ObjectCreated";
  std::shared_ptr<const NetworkCreation> creation;
};
struct ObjectDestroyed {
  static constexpr uint8_t kType = 117;
  static constexpr const char* kName = "ObjectDestroyed";
  ViewId viewId = 0;
  bool operator==(const ObjectDestroyed&) const = default;
};
struct SceneLoadArrived {
  static constexpr uint8_t kType = 118;
  static constexpr const char* kName = "SceneLoadArrived";
  SceneRef scene;
  bool operator==(const SceneLoadArrived&) const = default;
};
// A part of the lobby's room list, shared by every lobby member it goes to. A device new to the
// lobby gets the whole list in pages, the first with `reset` (forget any earlier list); after
// that only the rooms whose entry changed, a room that left the list as a removed entry. The
// device holds the whole list once a part with `complete` has arrived, and again after every
// later part with it. Entries are in the list's order (the rooms' creation order); a removed
// entry comes before any entry that re-uses its name.
struct RoomListChanges {
  static constexpr uint8_t kType = 120;
  static constexpr const char* kName = "RoomListChanges";
  bool reset = false;
  bool complete = false;
  std::shared_ptr<const std::vector<RoomInfo>> rooms;
};
// A request the service would not carry out (wrong state, not allowed, malformed).
struct RequestRefused {
  static constexpr uint8_t kType = 119;
  static constexpr const char* kName = "RequestRefused";
  std::string message;
  bool operator==(const RequestRefused&) const = default;
};

// Private tables: what the dealer tells the devices. Every signature is the dealer's Ed25519
// signature over the message's signed text (PrivateDealText), so a record of them can be
// checked later by anyone holding its public key.
struct PrivateDealCommitment {
  static constexpr uint8_t kType = 121;
  static constexpr const char* kName = "PrivateDealCommitment";
  int32_t deal = 0;
  std::vector<int32_t> seats;  // the seats asked for a seed, in seat order
  Bytes commitment;            // hash of the dealer's seed
  Bytes publicKey;
  Bytes signature;
  bool operator==(const PrivateDealCommitment&) const = default;
};
// The deal is dealt: the seats dealt in (those whose seeds came in time), and to a seat's own
// device only, its three cards as pack indices (0..51: suit * 13 + rank - 2).
struct PrivateDealCards {
  static constexpr uint8_t kType = 122;
  static constexpr const char* kName = "PrivateDealCards";
  int32_t deal = 0;
  std::vector<int32_t> dealt;
  int32_t seat = 0;  // the receiver's own seat, 0 when it was not dealt in
  Bytes cards;       // three pack indices, empty when seat is 0
  bool operator==(const PrivateDealCards&) const = default;
};
struct PrivateHand {
  int32_t seat = 0;
  Bytes cards;  // three pack indices
  bool operator==(const PrivateHand&) const = default;
};
// The dealer's comparison: the seats compared (requester first), the winner, and the hands the
// receiver may see (both for a show and the final check, only to the two players of a side show).
struct PrivateDealVerdict {
  static constexpr uint8_t kType = 123;
  static constexpr const char* kName = "PrivateDealVerdict";
  int32_t deal = 0;
  int32_t kind = 0;
  std::vector<int32_t> seats;
  int32_t winner = 0;
  std::vector<PrivateHand> hands;
  Bytes signature;  // over the verdict with every compared hand, whoever may see them
  bool operator==(const PrivateDealVerdict&) const = default;
};
// The deal has ended: the dealer's signed record with every seed (cards::DealRecord as JSON).
struct PrivateDealReveal {
  static constexpr uint8_t kType = 124;
  static constexpr const char* kName = "PrivateDealReveal";
  int32_t deal = 0;
  std::string record;
  bool operator==(const PrivateDealReveal&) const = default;
};

// Private tables, every sent hand checked by every device. To a device of relay protocol
// kRelayHandProofVersion on, its cards come as PrivateDealSealedCards (PrivateDealCards with the
// dealer's signature over the hand) and the hands other devices publish as PrivateDealHandShown.
struct PrivateDealSealedCards {
  static constexpr uint8_t kType = 125;
  static constexpr const char* kName = "PrivateDealSealedCards";
  int32_t deal = 0;
  std::vector<int32_t> dealt;
  int32_t seat = 0;  // the receiver's own seat, 0 when it was not dealt in
  Bytes cards;       // three pack indices, empty when seat is 0
  Bytes signature;   // over PrivateDealText::Hand; empty when seat is 0
  bool operator==(const PrivateDealSealedCards&) const = default;
};
struct PrivateDealHandShown {
  static constexpr uint8_t kType = 126;
  static constexpr const char* kName = "PrivateDealHandShown";
  ActorNumber from = 0;  // stamped by the service
  int32_t deal = 0;
  int32_t seat = 0;
  Bytes cards;
  Bytes signature;
  bool operator==(const PrivateDealHandShown&) const = default;
};

// Private tables, rank records from the dealer: with a verdict that shows hands, to a device of
// relay protocol kRelayHandProofVersion on that may see them, the rank record of each shown
// hand, as the dealer's hand evaluation writes it.
struct PrivateRank {
  int32_t seat = 0;
  std::string record;  // "Rank: Pair, Top: King, Kicker: King, Flop: Five"
  bool operator==(const PrivateRank&) const = default;
};
struct PrivateDealRanks {
  static constexpr uint8_t kType = 127;
  static constexpr const char* kName = "PrivateDealRanks";
  int32_t deal = 0;
  int32_t kind = 0;            // the verdict's
  std::vector<int32_t> seats;  // the verdict's, in its order
  std::vector<PrivateRank> ranks;
  Bytes signature;  // over PrivateDealText::Ranks
  bool operator==(const PrivateDealRanks&) const = default;
};

using ServiceMessage =
    std::variant<ConnectedToMaster, Disconnected, JoinedLobby, RoomListUpdate, CreatedRoom,
                 CreateRoomFailed, JoinedRoom, JoinRoomFailed, LeftRoom, PlayerEntered, PlayerLeft,
                 MasterSwitched, NicknameChanged, RoomPropertiesChanged, RemoteCallArrived,
                 ObjectCreated, ObjectDestroyed, SceneLoadArrived, RequestRefused, RoomListChanges,
                 PrivateDealCommitment, PrivateDealCards, PrivateDealVerdict, PrivateDealReveal,
                 PrivateDealSealedCards, PrivateDealHandShown, PrivateDealRanks>;

// Deep equality (shared payloads compared by value), for tests and the codec's round trip.
bool SameMessage(const ClientMessage& a, const ClientMessage& b);
bool SameMessage(const ServiceMessage& a, const ServiceMessage& b);

// Short name of a message, for logs.
const char* MessageName(const ClientMessage& message);
const char* MessageName(const ServiceMessage& message);

}  // namespace platform::net
