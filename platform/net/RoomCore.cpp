#include "platform/net/RoomCore.h"

#include <algorithm>
#include <utility>

namespace platform::net {

RoomCore::RoomCore(RoomCoreSink& sink, RoomCoreLimits limits) : sink_(sink), limits_(limits) {}
RoomCore::~RoomCore() = default;

void RoomCore::AddClient(ClientId id) {
  if (id == 0)
    return;
  clients_.try_emplace(id);
}

void RoomCore::RemoveClient(ClientId id) {
  auto it = clients_.find(id);
  if (it == clients_.end())
    return;
  if (it->second.room)
    ExitRoom(it->second);
  LeaveLobby(id, it->second);
  clients_.erase(it);
}

void RoomCore::Send(ClientId to, ServiceMessage message) {
  sent_.fetch_add(1, std::memory_order_relaxed);
  sink_.Deliver(to, std::move(message));
}

void RoomCore::Refuse(ClientId to, std::string message) {
  Send(to, RequestRefused{std::move(message)});
}

void RoomCore::HandleRemoteCall(ClientId from, RemoteCallRequest& request) {
  auto it = clients_.find(from);
  if (it == clients_.end())
    return;
  if (it->second.state == ClientState::Disconnected) {
    Refuse(from, "Not connected to the room service.");
    return;
  }
  OnRemoteCall(from, it->second, request);
}

void RoomCore::Handle(ClientId from, ClientMessage message) {
  auto it = clients_.find(from);
  if (it == clients_.end())
    return;
  Client& c = it->second;
  if (c.state == ClientState::Disconnected && !std::holds_alternative<ConnectRequest>(message)) {
    Refuse(from, "Not connected to the room service.");
    return;
  }
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ConnectRequest>)
          OnConnect(from, c);
        else if constexpr (std::is_same_v<T, DisconnectRequest>)
          OnDisconnect(from, c);
        else if constexpr (std::is_same_v<T, JoinLobbyRequest>)
          OnJoinLobby(from, c);
        else if constexpr (std::is_same_v<T, CreateRoomRequest>)
          OnCreateRoom(from, c, m);
        else if constexpr (std::is_same_v<T, JoinRoomRequest>)
          OnJoinRoom(from, c, m);
        else if constexpr (std::is_same_v<T, LeaveRoomRequest>)
          OnLeaveRoom(from, c);
        else if constexpr (std::is_same_v<T, SetNicknameRequest>)
          OnSetNickname(from, c, m);
        else if constexpr (std::is_same_v<T, SetRoomPropertiesRequest>)
          OnSetProperties(from, c, m);
        else if constexpr (std::is_same_v<T, RemoteCallRequest>)
          OnRemoteCall(from, c, m);
        else if constexpr (std::is_same_v<T, CreateObjectRequest>)
          OnCreateObject(from, c, m);
        else if constexpr (std::is_same_v<T, DestroyObjectRequest>)
          OnDestroyObject(from, c, m);
        else if constexpr (std::is_same_v<T, LoadSceneRequest>)
          OnLoadScene(from, c, m);
        else
          static_assert(sizeof(T) == 0, "every request needs a handler");
      },
      message);
}

// ---- connection and lobby ----

void RoomCore::OnConnect(ClientId id, Client& c) {
  if (c.state != ClientState::Disconnected) {
    Refuse(id, "Already connected to the room service.");
    return;
  }
  c.state = ClientState::ConnectedToMaster;
  Send(id, ConnectedToMaster{});
}

void RoomCore::OnDisconnect(ClientId id, Client& c) {
  if (c.room)
    ExitRoom(c);
  LeaveLobby(id, c);
  c.state = ClientState::Disconnected;
  Send(id, Disconnected{"Disconnected by the client."});
}

void RoomCore::OnJoinLobby(ClientId id, Client& c) {
  if (c.state == ClientState::InRoom) {
    Refuse(id, "Leave the room before joining the lobby.");
    return;
  }
  if (c.state == ClientState::InLobby) {
    Refuse(id, "Already in the lobby.");
    return;
  }
  c.state = ClientState::InLobby;
  c.needsRoomList = true;
  lobbyNewcomer_ = true;
  lobby_.push_back(id);
  Send(id, JoinedLobby{});
}

void RoomCore::LeaveLobby(ClientId id, Client& c) {
  if (c.state != ClientState::InLobby)
    return;
  std::erase(lobby_, id);
  c.needsRoomList = false;
  c.state = ClientState::ConnectedToMaster;
}

RoomInfo RoomCore::ListEntry(const Room& room, bool removed) const {
  RoomInfo info;
  info.name = room.name;
  if (removed) {
    // Only the name and the flag: a browser that matches on listed properties must never
    // mistake a room that has gone for one it could still join.
    info.removed = true;
    return info;
  }
  for (const auto& key : room.options.lobbyProperties)
    if (const WireScalar* v = room.options.customProperties.Find(key))
      info.properties.Set(key, *v);
  info.playerCount = static_cast<int32_t>(room.members.size());
  info.maxPlayers = room.options.maxPlayers;
  return info;
}

void RoomCore::FlushLobby() {
  if (!lobbyDirty_ && !lobbyNewcomer_)
    return;
  if (lobby_.empty()) {
    // Nobody to tell: only remember what is listed now, for the next list someone gets.
    for (auto& room : rooms_)
      room->listed = IsListable(*room);
    removedSinceFlush_.clear();
    lobbyDirty_ = lobbyNewcomer_ = false;
    return;
  }

  auto list = std::make_shared<std::vector<RoomInfo>>();
  list->reserve(rooms_.size() + removedSinceFlush_.size());
  for (auto& room : rooms_) {
    if (IsListable(*room)) {
      list->push_back(ListEntry(*room, false));
      room->listed = true;
    } else if (room->listed) {
      list->push_back(ListEntry(*room, true));
      room->listed = false;
    }
  }
  for (auto& gone : removedSinceFlush_)
    list->push_back(std::move(gone));
  removedSinceFlush_.clear();

  std::shared_ptr<const std::vector<RoomInfo>> shared = std::move(list);
  for (ClientId id : lobby_) {
    Client& c = clients_.at(id);
    if (lobbyDirty_ || c.needsRoomList)
      Send(id, RoomListUpdate{shared});
    c.needsRoomList = false;
  }
  lobbyDirty_ = false;
  lobbyNewcomer_ = false;
}

// ---- rooms ----

RoomCore::Room* RoomCore::FindRoomByName(std::string_view name) const {
  for (const auto& room : rooms_)
    if (room->name == name)
      return room.get();
  return nullptr;
}

const RoomCore::Member* RoomCore::FindMember(const Room& room, ActorNumber actor) const {
  for (const auto& m : room.members)
    if (m.actor == actor)
      return &m;
  return nullptr;
}

void RoomCore::OnCreateRoom(ClientId id, Client& c, CreateRoomRequest& m) {
  if (c.state == ClientState::InRoom) {
    Send(id, CreateRoomFailed{"Already in a room."});
    return;
  }
  if (m.name.empty() || m.name.size() > limits_.maxNameLength) {
    Send(id, CreateRoomFailed{"A room name must have 1 to " +
                              std::to_string(limits_.maxNameLength) + " characters."});
    return;
  }
  if (FindRoomByName(m.name)) {
    Send(id, CreateRoomFailed{"A room named " + m.name + " already exists."});
    return;
  }
  if (m.options.maxPlayers < 0) {
    Send(id, CreateRoomFailed{"The maximum number of players cannot be negative."});
    return;
  }
  // The listed keys are walked for every lobby list, so they are bounded like the properties.
  if (m.options.customProperties.Size() > limits_.maxRoomProperties ||
      m.options.lobbyProperties.size() > limits_.maxRoomProperties) {
    Send(id, CreateRoomFailed{"Too many room properties."});
    return;
  }
  auto room = std::make_unique<Room>();
  room->name = std::move(m.name);
  room->options = std::move(m.options);
  Room& r = *room;
  rooms_.push_back(std::move(room));
  if (IsListable(r))
    MarkLobbyDirty();
  Send(id, CreatedRoom{r.name});
  EnterRoom(id, c, r);
}

void RoomCore::OnJoinRoom(ClientId id, Client& c, const JoinRoomRequest& m) {
  if (c.state == ClientState::InRoom) {
    Send(id, JoinRoomFailed{"Already in a room."});
    return;
  }
  Room* room = FindRoomByName(m.name);
  if (!room) {
    Send(id, JoinRoomFailed{"Room " + m.name + " does not exist."});
    return;
  }
  if (!room->options.isOpen) {
    Send(id, JoinRoomFailed{"Room " + m.name + " is closed."});
    return;
  }
  if (room->options.maxPlayers > 0 &&
      room->members.size() >= static_cast<size_t>(room->options.maxPlayers)) {
    Send(id, JoinRoomFailed{"Room " + m.name + " is full."});
    return;
  }
  if (room->nextActor > kMaxActorNumber) {
    Send(id, JoinRoomFailed{"Room " + m.name + " has no free player numbers."});
    return;
  }
  EnterRoom(id, c, *room);
}

void RoomCore::EnterRoom(ClientId id, Client& c, Room& room) {
  LeaveLobby(id, c);
  const ActorNumber actor = room.nextActor++;
  room.members.push_back({actor, id});
  if (room.master == 0)
    room.master = actor;
  c.state = ClientState::InRoom;
  c.room = &room;
  c.actor = actor;
  if (IsListable(room))
    MarkLobbyDirty();

  JoinedRoom joined;
  joined.name = room.name;
  joined.localActor = actor;
  joined.masterActor = room.master;
  joined.options = room.options;
  joined.players.reserve(room.members.size());
  for (const auto& member : room.members)
    joined.players.push_back({member.actor, clients_.at(member.client).nickname});
  Send(id, std::move(joined));

  // Replay what a late joiner must see to build the same world: the room's scene and every
  // networked object still alive, in the order they happened.
  for (const auto& event : room.cache) {
    if (event.creation)
      Send(id, ObjectCreated{event.creation});
    else
      Send(id, SceneLoadArrived{event.scene});
  }

  for (const auto& member : room.members)
    if (member.client != id)
      Send(member.client, PlayerEntered{{actor, c.nickname}});
}

void RoomCore::OnLeaveRoom(ClientId id, Client& c) {
  if (!RequireRoom(id, c, "leave a room"))
    return;
  ExitRoom(c);
  c.state = ClientState::ConnectedToMaster;
  Send(id, LeftRoom{});
  Send(id, ConnectedToMaster{});
}

void RoomCore::ExitRoom(Client& c) {
  Room& room = *c.room;
  const ActorNumber actor = c.actor;
  c.room = nullptr;
  c.actor = 0;
  c.state = ClientState::ConnectedToMaster;
  std::erase_if(room.members, [actor](const Member& m) { return m.actor == actor; });
  // A leaver's objects go with it; scene objects and the room's scene stay.
  std::erase_if(room.cache,
                [actor](const CachedEvent& e) { return e.creation && e.creation->owner == actor; });
  if (IsListable(room))
    MarkLobbyDirty();
  if (room.members.empty()) {
    CloseRoom(room);
    return;
  }
  for (const auto& member : room.members)
    Send(member.client, PlayerLeft{actor});
  if (room.master == actor) {
    room.master = room.members.front().actor;
    for (const auto& member : room.members)
      Send(member.client, MasterSwitched{room.master});
  }
}

void RoomCore::CloseRoom(Room& room) {
  if (room.listed) {
    removedSinceFlush_.push_back(ListEntry(room, true));
    MarkLobbyDirty();
  }
  std::erase_if(rooms_, [&room](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

bool RoomCore::RequireRoom(ClientId id, const Client& c, const char* operation) {
  if (c.room)
    return true;
  Refuse(id, std::string("Not in a room: cannot ") + operation + ".");
  return false;
}

// ---- in-room traffic ----

void RoomCore::OnSetNickname(ClientId id, Client& c, SetNicknameRequest& m) {
  if (m.nickname.size() > limits_.maxNameLength) {
    Refuse(id, "Nickname too long.");
    return;
  }
  c.nickname = std::move(m.nickname);
  if (!c.room)
    return;
  for (const auto& member : c.room->members)
    if (member.client != id)
      Send(member.client, NicknameChanged{c.actor, c.nickname});
}

void RoomCore::OnSetProperties(ClientId id, Client& c, SetRoomPropertiesRequest& m) {
  if (!RequireRoom(id, c, "write room properties"))
    return;
  Room& room = *c.room;
  if (m.properties.Size() == 0)
    return;
  WireDict& props = room.options.customProperties;
  size_t newKeys = 0;
  for (const auto& [key, value] : m.properties.entries)
    if (!props.Find(key))
      ++newKeys;
  if (props.Size() + newKeys > limits_.maxRoomProperties) {
    Refuse(id, "Too many room properties.");
    return;
  }
  bool listedKey = false;
  for (const auto& [key, value] : m.properties.entries) {
    props.Set(key, value);
    listedKey = listedKey ||
                std::find(room.options.lobbyProperties.begin(), room.options.lobbyProperties.end(),
                          key) != room.options.lobbyProperties.end();
  }
  if (listedKey && IsListable(room))
    MarkLobbyDirty();
  // Everyone, the writer included, learns of the write only from here, in the order the
  // service applied the writes, so the last write the service saw is what every device keeps.
  auto changed = std::make_shared<const WireDict>(std::move(m.properties));
  for (const auto& member : room.members)
    Send(member.client, RoomPropertiesChanged{changed, c.actor});
}

void RoomCore::OnRemoteCall(ClientId id, const Client& c, RemoteCallRequest& m) {
  if (!RequireRoom(id, c, "send a remote call"))
    return;
  if (!m.call || m.call->viewId <= 0 || m.call->name.empty() ||
      m.call->name.size() > limits_.maxNameLength) {
    Refuse(id, "Malformed remote call.");
    return;
  }
  Room& room = *c.room;
  // The stamp is the service's own knowledge, never the device's claim.
  m.call->senderActor = c.actor;
  m.call->senderIsMaster = room.master == c.actor;
  std::shared_ptr<const RemoteCall> call = std::move(m.call);
  switch (call->target) {
    case RpcTarget::All:  // the sender already ran it inside its send
    case RpcTarget::Others: {
      uint64_t sent = 0;
      for (const auto& member : room.members)
        if (member.client != id) {
          SendUncounted(member.client, RemoteCallArrived{call});
          ++sent;
        }
      sent_.fetch_add(sent, std::memory_order_relaxed);
      break;
    }
    case RpcTarget::Player:
      if (const Member* target = FindMember(room, call->targetActor)) {
        Send(target->client, RemoteCallArrived{call});
      } else {
        Refuse(id, "Player " + std::to_string(call->targetActor) + " is not in the room.");
      }
      break;
  }
}

void RoomCore::OnCreateObject(ClientId id, Client& c, CreateObjectRequest& m) {
  if (!RequireRoom(id, c, "create a networked object"))
    return;
  Room& room = *c.room;
  if (!m.creation || m.creation->templateName.empty()) {
    Refuse(id, "Malformed networked creation.");
    return;
  }
  const ViewId viewId = m.creation->viewId;
  if (viewId <= 0 || ActorOfViewId(viewId) != c.actor || viewId % kViewIdsPerActor == 0) {
    RefuseCreation(id, viewId, "it is not in player " + std::to_string(c.actor) + "'s range");
    return;
  }
  size_t owned = 0;
  for (const auto& e : room.cache) {
    if (!e.creation)
      continue;
    if (e.creation->viewId == viewId) {
      RefuseCreation(id, viewId, "it is already in use");
      return;
    }
    if (e.creation->owner == c.actor)
      ++owned;
  }
  if (owned >= limits_.maxCachedPerActor) {
    RefuseCreation(id, viewId,
                   "player " + std::to_string(c.actor) + " already has " +
                       std::to_string(limits_.maxCachedPerActor) + " networked objects");
    return;
  }
  m.creation->owner = c.actor;
  std::shared_ptr<const NetworkCreation> creation = std::move(m.creation);
  room.cache.push_back({creation, {}});
  for (const auto& member : room.members)
    if (member.client != id)
      Send(member.client, ObjectCreated{creation});
}

void RoomCore::RefuseCreation(ClientId id, ViewId viewId, const std::string& why) {
  Refuse(id, "View id " + std::to_string(viewId) + " was not created: " + why + ".");
  Send(id, ObjectDestroyed{viewId});
}

void RoomCore::OnDestroyObject(ClientId id, Client& c, const DestroyObjectRequest& m) {
  if (!RequireRoom(id, c, "destroy a networked object"))
    return;
  Room& room = *c.room;
  auto it = std::find_if(room.cache.begin(), room.cache.end(), [&m](const CachedEvent& e) {
    return e.creation && e.creation->viewId == m.viewId;
  });
  if (it == room.cache.end()) {
    Refuse(id, "No networked object with view id " + std::to_string(m.viewId) + ".");
    return;
  }
  if (it->creation->owner != c.actor && room.master != c.actor) {
    Refuse(id, "Only the owner or the master client may destroy view " + std::to_string(m.viewId) +
                   ".");
    return;
  }
  room.cache.erase(it);
  for (const auto& member : room.members)
    if (member.client != id)
      Send(member.client, ObjectDestroyed{m.viewId});
}

void RoomCore::OnLoadScene(ClientId id, Client& c, LoadSceneRequest& m) {
  if (!RequireRoom(id, c, "load a scene for the room"))
    return;
  Room& room = *c.room;
  if (room.master != c.actor) {
    Refuse(id, "Only the master client loads scenes for the room.");
    return;
  }
  const bool byIndex = m.scene.buildIndex >= 0;
  if (byIndex == !m.scene.name.empty() || m.scene.name.size() > limits_.maxNameLength) {
    Refuse(id, "A scene is named by either a build index or a name.");
    return;
  }
  // Only the latest scene matters to a late joiner; it belongs to the room, not to the master
  // who loaded it, so it stays when that master leaves.
  std::erase_if(room.cache, [](const CachedEvent& e) { return !e.creation; });
  room.cache.push_back({nullptr, m.scene});
  for (const auto& member : room.members)
    if (member.client != id)
      Send(member.client, SceneLoadArrived{m.scene});
}

// ---- inspection ----

RoomCore::ClientState RoomCore::StateOf(ClientId id) const {
  auto it = clients_.find(id);
  return it == clients_.end() ? ClientState::Disconnected : it->second.state;
}

bool RoomCore::HasRoom(std::string_view name) const {
  return FindRoomByName(name) != nullptr;
}

std::vector<ActorNumber> RoomCore::ActorsIn(std::string_view name) const {
  std::vector<ActorNumber> out;
  if (const Room* room = FindRoomByName(name))
    for (const auto& m : room->members)
      out.push_back(m.actor);
  return out;
}

ActorNumber RoomCore::MasterOf(std::string_view name) const {
  const Room* room = FindRoomByName(name);
  return room ? room->master : 0;
}

size_t RoomCore::CachedEventCount(std::string_view name) const {
  const Room* room = FindRoomByName(name);
  return room ? room->cache.size() : 0;
}

}  // namespace platform::net
