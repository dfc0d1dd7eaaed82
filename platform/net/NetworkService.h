#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/Ref.h"
#include "platform/engine/Vec3.h"
#include "platform/net/NetworkListener.h"
#include "platform/net/NetworkPlayer.h"
#include "platform/net/PrivateDealClient.h"
#include "platform/net/RemoteCallDecl.h"
#include "platform/net/RoomTransport.h"

namespace platform {
class Component;
class Device;
class GameObject;
}  // namespace platform

namespace platform::net {

class NetworkView;

// One device's view of the room service: connection, lobby, the room it is in (players,
// master client, custom properties), networked objects, networked scene loading and remote
// calls. It lives in the device's services.
//
// Delivery: whatever the service sends waits in the transport until this device's frame, when
// it is applied before the components' Update. Nothing arrives inside a call the device makes,
// with one exception: a remote call "to all", or to this device's own player, runs on the
// sender inside the send. While a networked scene load is under way the inbox is held and
// applied once the new scene has started, so objects created for the room land in the new scene.
class NetworkService : public std::enable_shared_from_this<NetworkService> {
 public:
  enum class State {
    Disconnected,
    Connecting,
    ConnectedToMaster,
    JoiningLobby,
    InLobby,
    Joining,
    InRoom,
    Leaving,
    Disconnecting,
  };

  NetworkService(Device& device, std::unique_ptr<RoomTransport> transport);
  ~NetworkService();
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // Creates the device's service (replacing any earlier one) and returns it. Safe from inside
  // the earlier service's own callbacks: that one stops taking news at once and is released
  // once its callbacks have returned. Listeners of the earlier service, and every enabled
  // NetworkCallbacks component, hear the new one, whichever was there first.
  static NetworkService& Install(Device& device, std::unique_ptr<RoomTransport> transport);
  static NetworkService* Of(Device& device);

  // ---- connection and lobby ----
  void ConnectUsingSettings();
  void Disconnect();
  State GetState() const { return state_; }
  // Connected to the service (in the lobby, a room or neither), including while an operation
  // such as joining is under way.
  bool IsConnected() const;
  // Connected and not in the middle of an operation.
  bool IsConnectedAndReady() const;
  bool InLobby() const { return state_ == State::InLobby; }
  void JoinLobby();
  const std::vector<RoomInfo>& RoomList() const { return roomList_; }

  // ---- rooms ----
  void CreateRoom(std::string name, RoomOptions options);
  void JoinRoom(std::string name);
  void LeaveRoom();
  // True from the moment the room is joined until the device has left it.
  bool InRoom() const { return inRoom_; }
  const std::string& RoomName() const { return roomName_; }
  int32_t MaxPlayers() const { return roomOptions_.maxPlayers; }
  const std::vector<NetworkPlayer>& PlayerList() const { return players_; }
  const NetworkPlayer* FindPlayer(ActorNumber actor) const;
  ActorNumber LocalActor() const { return localActor_; }
  ActorNumber MasterClient() const { return master_; }
  bool IsMasterClient() const { return inRoom_ && master_ == localActor_; }
  // The link is down and the session waits to be taken up again: what this device sends now
  // reaches the room only if it is.
  bool LinkDown() const { return transport_ && transport_->LinkDown(); }
  // Down, or back and still catching up with what the room said meanwhile: this device's view
  // of the room (who is master, above all) may be out of date.
  bool LinkAway() const { return LinkDown() || (transport_ && transport_->CatchingUp()); }
  const WireDict& RoomProperties() const { return roomOptions_.customProperties; }
  const WireScalar* RoomProperty(std::string_view key) const;
  // The written keys go to the service; every device, this one included, sees them when the
  // service passes them back. Until then this device reads the previous values.
  void SetRoomProperties(WireDict changes);

  // Private tables: whether the service this device talks to deals them, and this device's side
  // of the deals of its room.
  bool DealsPrivateTables() const { return transport_->DealsPrivateTables(); }
  bool RoomIsPrivate() const;
  PrivateDealClient& PrivateDeals() { return privateDeals_; }

  void SetNickName(std::string nickname);
  const std::string& NickName() const { return nickname_; }

  // ---- scenes ----
  // When on, this device follows the scenes the master client loads through LoadLevel.
  bool automaticallySyncScene = false;
  // Networked scene load: loads the scene here (holding the inbox until it has started) and,
  // on the master client with automaticallySyncScene, has every other device follow.
  bool LoadLevel(int buildIndex);
  bool LoadLevel(std::string_view sceneName);
  bool IsHoldingMessages() const;

  // ---- networked objects ----
  // Creates the template here at once and on every other device of the room, with a view id
  // LocalActor() * 1000 + n. The data reaches every copy's view before its Awake. Refused (null
  // and an error line) while a scene load is pending, as the load would take the copy here but
  // not the others' copies, and past kMaxLiveObjectsPerPlayer live objects of this player.
  GameObject* Instantiate(std::string_view templateName, Vec3 position = {}, WireArgs data = {});
  // Destroys an object created over the network, here and everywhere; only its owner or the
  // master client may. An object of this player's that goes here another way (a scene load, a
  // plain destroy) is dropped from the room as well, so late joiners never get it.
  bool Destroy(GameObject& object);
  NetworkView* FindView(ViewId id) const;

  // ---- listeners ----
  // `listener` hears the callbacks until `owner` is destroyed or RemoveListener is called.
  void AddListener(Component& owner, NetworkListener& listener);
  void RemoveListener(NetworkListener& listener);

  // Applies what has arrived; the device's frame calls it before the components' Update.
  void ProcessIncoming();

 private:
  friend class NetworkView;
  struct Listener {
    Ref<Component> owner;
    NetworkListener* listener;
  };

  void Apply(ServiceMessage& message);
  // False once another service has replaced this one on the device.
  bool IsCurrent() const;
  // The view's object is going here for a reason of this device's own (a scene load, a plain
  // destroy): if it is this player's networked object, the room forgets it too.
  void OnViewDestroyed(NetworkView& view);
  void OnRemoteCall(const RemoteCall& call);
  void OnObjectCreated(const NetworkCreation& creation);
  void OnSceneLoad(const SceneRef& scene);
  bool StartNetworkedLoad(const SceneRef& scene);
  void OnPlayerLeft(ActorNumber actor);
  // Forgets the room and removes every object created over the network.
  void ClearRoom();
  void Detach(NetworkView& view);
  GameObject* Spawn(const NetworkCreation& creation);
  ViewId AllocateViewId();
  template <class F>
  void Notify(F&& call);
  NetworkPlayer MakePlayer(const PlayerInfo& info) const;

  bool RegisterView(NetworkView& view);
  void UnregisterView(NetworkView& view);
  bool SendRemoteCall(NetworkView& view, const RemoteCallDecl& decl, ActorNumber targetActor,
                      WireArgs args);
  bool MaySend(const RemoteCallDecl& decl, const NetworkView& view) const;

  Device& device_;
  std::unique_ptr<RoomTransport> transport_;
  std::shared_ptr<bool> alive_;  // the frame hook goes quiet once this is gone
  int frameHook_ = 0;

  State state_ = State::Disconnected;
  State stateBeforeJoin_ = State::ConnectedToMaster;
  std::string nickname_;
  std::vector<RoomInfo> roomList_;
  // The room list as the service's parts build it; handed to listeners whole, as one list, each
  // time a part completes it. Entries in list order; a removed room's slot is kept (flagged)
  // until the next hand-over, which also lists the rooms removed since the last one.
  void ApplyRoomListChanges(const RoomListChanges& m);
  std::vector<RoomInfo> lobbyRooms_;
  std::unordered_map<std::string, size_t> lobbyIndex_;
  std::vector<RoomInfo> lobbyRemoved_;

  bool inRoom_ = false;
  std::string roomName_;
  RoomOptions roomOptions_;
  std::vector<NetworkPlayer> players_;  // ascending actor numbers
  ActorNumber localActor_ = 0;
  ActorNumber master_ = 0;
  int32_t nextViewNumber_ = 1;

  std::unordered_map<ViewId, Ref<NetworkView>> views_;
  std::vector<Listener> listeners_;

  PrivateDealClient privateDeals_;
  std::optional<std::string> createRefusal_;  // told at the next frame, never inside the call

  mutable bool holding_ = false;
  int holdLoadCount_ = 0;
  bool processing_ = false;
};

}  // namespace platform::net
