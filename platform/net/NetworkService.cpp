/*
 * Keeps one device's picture of the room service. Requests leave through the transport, and news
 * comes back in a frame hook, where ProcessIncoming feeds one message at a time to Apply, which
 * updates the state, the room mirror or the view table before telling the listeners through
 * Notify. Networked objects are found by view id in views_, which creation, removal and remote
 * calls share. While a scene load is under way, news stays in the transport, so it is applied to
 * the new scene. A callback may replace the service through Install, so long passes hold a
 * reference to it and check IsCurrent between steps.
 */
#include "platform/net/NetworkService.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/engine/Device.h"
#include "platform/net/NetworkCallbacks.h"
#include "platform/net/NetworkView.h"
#include "platform/net/PrivateDealer.h"

namespace platform::net {

// The callbacks given to privateDeals_ here and its clock below capture this, so they may be used
// only while the service lives.
NetworkService::NetworkService(Device& device, std::unique_ptr<RoomTransport> transport)
    : device_(device),
      transport_(std::move(transport)),
      alive_(std::make_shared<bool>(true)),
      privateDeals_([this](ClientMessage m) { transport_->Send(std::move(m)); },
                    [this](const std::string& warning) { device_.Log().Warning(warning); }) {
  privateDeals_.clock = [this] { return device_.GetClock().RealTime(); };
  // The device's hooks may outlive this service (it is released with the device's services,
  // after the hooks): the hook checks first.
  frameHook_ = device_.AddFrameHook(Device::HookPhase::BeforeUpdate, [this, alive = alive_] {
    // The hook owns a share of the flag, so reading it stays valid after the service itself is
    // gone.
    if (*alive)
      ProcessIncoming();
  });
}

NetworkService::~NetworkService() {
  *alive_ = false;
}

// Listeners with a live owner and scene views with a positive id carry over; connection state,
// room and players start afresh. The listeners are copied before Set, because Set may release the
// old service.
NetworkService& NetworkService::Install(Device& device, std::unique_ptr<RoomTransport> transport) {
  auto service = std::make_shared<NetworkService>(device, std::move(transport));
  if (NetworkService* old = Of(device)) {
    // The earlier service may be in the middle of its own callbacks (a reconnect flow calls this
    // from one); those hold it until they return, and it takes no more news from here on.
    device.RemoveFrameHook(old->frameHook_);
    for (const auto& l : old->listeners_)
      if (l.owner)
        service->listeners_.push_back(l);
  }
  device.GetServices().Set<NetworkService>(service);
  // Scene objects built before the service existed become reachable now, and components that
  // began listening before it existed hear it.
  for (NetworkView* view : device.FindObjectsOfType<NetworkView>(true))
    if (view->IsSceneView() && view->viewID() > 0)
      service->RegisterView(*view);
  // AddListener skips a listener that was already copied from the old service, so none of them is
  // called twice.
  for (NetworkCallbacks* callbacks : device.FindObjectsOfType<NetworkCallbacks>(true))
    if (callbacks->IsActiveAndEnabled())
      service->AddListener(*callbacks, *callbacks);
  return *service;
}

bool NetworkService::IsCurrent() const {
  // Turns false as soon as Install has registered another service, even while running callbacks
  // still keep this one alive.
  return Of(device_) == this;
}

NetworkService* NetworkService::Of(Device& device) {
  return device.GetServices().Get<NetworkService>();
}

// ---- connection, lobby, rooms ----

bool NetworkService::IsConnected() const {
  // The in-between states count as connected too, Disconnecting among them. IsConnectedAndReady is
  // the stricter test: it accepts only the three states in which no connect, join or leave is
  // waiting for its answer.
  return state_ != State::Disconnected && state_ != State::Connecting;
}

bool NetworkService::IsConnectedAndReady() const {
  return state_ == State::ConnectedToMaster || state_ == State::InLobby || state_ == State::InRoom;
}

void NetworkService::ConnectUsingSettings() {
  if (state_ != State::Disconnected && state_ != State::Disconnecting) {
    device_.Log().Warning("ConnectUsingSettings: already connected or connecting");
    return;
  }
  // Set before any answer arrives, so a second call in the meantime is turned away.
  // ConnectedToMaster moves the state on.
  state_ = State::Connecting;
  transport_->Send(ConnectRequest{});
  if (!nickname_.empty())
    transport_->Send(SetNicknameRequest{nickname_});
}

void NetworkService::Disconnect() {
  if (state_ == State::Disconnected || state_ == State::Disconnecting)
    return;
  // The room, its players and its objects stay in place until the Disconnected message arrives,
  // where Apply clears them.
  state_ = State::Disconnecting;
  transport_->Send(DisconnectRequest{});
}

void NetworkService::JoinLobby() {
  if (state_ != State::ConnectedToMaster) {
    device_.Log().Warning("JoinLobby: only possible when connected to the master server");
    return;
  }
  state_ = State::JoiningLobby;
  transport_->Send(JoinLobbyRequest{});
}

void NetworkService::CreateRoom(std::string name, RoomOptions options) {
  if (!IsConnectedAndReady() || inRoom_) {
    device_.Log().Warning("CreateRoom: not ready to create a room");
    return;
  }
  // Remembered so that a failed attempt puts the device back where it was: InLobby becomes Joining
  // here and InLobby again on CreateRoomFailed. While Joining, IsConnectedAndReady is false, so a
  // second attempt cannot overwrite the remembered state.
  stateBeforeJoin_ = state_;
  state_ = State::Joining;
  // A missing or non-boolean value counts as not private. The refusal is only stored here;
  // ProcessIncoming reports it at the start of its next pass, so the caller hears
  // OnCreateRoomFailed after CreateRoom has returned, as with a refusal from the service.
  const WireScalar* dealt = options.customProperties.Find(kPrivateRoomKey);
  if (dealt && std::holds_alternative<bool>(*dealt) && std::get<bool>(*dealt) &&
      !DealsPrivateTables()) {
    createRefusal_ = "This relay cannot deal private tables; it speaks an older protocol.";
    return;
  }
  transport_->Send(CreateRoomRequest{std::move(name), std::move(options)});
}

void NetworkService::JoinRoom(std::string name) {
  if (!IsConnectedAndReady() || inRoom_) {
    device_.Log().Warning("JoinRoom: not ready to join a room");
    return;
  }
  stateBeforeJoin_ = state_;
  state_ = State::Joining;
  transport_->Send(JoinRoomRequest{std::move(name)});
}

void NetworkService::LeaveRoom() {
  if (!inRoom_ || state_ == State::Leaving)
    return;
  // inRoom_ stays true until LeftRoom is applied, so the room's news is still handled in between.
  // The Leaving state stops a second request and keeps OnViewDestroyed from announcing objects
  // that go away meanwhile.
  state_ = State::Leaving;
  transport_->Send(LeaveRoomRequest{});
}

// The pointer leads into players_, so it holds only until the list next changes; copy the player
// to keep it longer.
const NetworkPlayer* NetworkService::FindPlayer(ActorNumber actor) const {
  for (const auto& p : players_)
    if (p.actorNumber == actor)
      return &p;
  return nullptr;
}

const WireScalar* NetworkService::RoomProperty(std::string_view key) const {
  return inRoom_ ? roomOptions_.customProperties.Find(key) : nullptr;
}

void NetworkService::SetRoomProperties(WireDict changes) {
  if (!inRoom_) {
    device_.Log().Warning("SetRoomProperties: not in a room");
    return;
  }
  // The mirror is not touched here. RoomProperty keeps returning the old value until the service
  // sends RoomPropertiesChanged back and Apply merges it.
  transport_->Send(SetRoomPropertiesRequest{std::move(changes)});
}

void NetworkService::SetNickName(std::string nickname) {
  nickname_ = nickname;
  // This device's own entry changes at once, without waiting for a NicknameChanged message.
  for (auto& p : players_)
    if (p.isLocal)
      p.nickName = nickname_;
  // Before connecting it is sent with the connection; from then on as it changes.
  if (state_ != State::Disconnected)
    transport_->Send(SetNicknameRequest{std::move(nickname)});
}

// ---- scenes ----

bool NetworkService::LoadLevel(int buildIndex) {
  return StartNetworkedLoad({{}, buildIndex});
}

bool NetworkService::LoadLevel(std::string_view sceneName) {
  // The index -1 makes StartNetworkedLoad, and OnSceneLoad on the devices that receive the
  // reference, go by name.
  return StartNetworkedLoad({std::string(sceneName), -1});
}

bool NetworkService::StartNetworkedLoad(const SceneRef& scene) {
  SceneManager& scenes = device_.Scenes();
  const bool ok =
      scene.buildIndex >= 0 ? scenes.LoadScene(scene.buildIndex) : scenes.LoadScene(scene.name);
  if (!ok)
    return false;  // the scene manager has logged why
  holding_ = true;
  // Read after the load was requested. With a count of 3 here, IsHoldingMessages keeps holding at
  // least until the count reads 4.
  holdLoadCount_ = scenes.LoadCount();
  // Announced now, so everything this device sends from here on reaches the others after
  // the load, as it happens here.
  if (automaticallySyncScene && IsMasterClient())
    transport_->Send(LoadSceneRequest{scene});
  return true;
}

bool NetworkService::IsHoldingMessages() const {
  if (!holding_)
    return false;
  SceneManager& scenes = device_.Scenes();
  // The hold ends here, when someone asks, rather than through a callback. All three tests are
  // needed: the count shows that a load has happened since the request, and the other two that no
  // further load is waiting and that the scene has started.
  if (scenes.LoadCount() > holdLoadCount_ && !scenes.IsLoadPending() && scenes.IsSceneStarted())
    holding_ = false;
  return holding_;
}

void NetworkService::OnSceneLoad(const SceneRef& scene) {
  if (!automaticallySyncScene)
    return;
  SceneManager& scenes = device_.Scenes();
  // A device already in (or the replay of) the room's scene does not load it again.
  const bool same = scene.buildIndex >= 0 ? scenes.ActiveIndex() == scene.buildIndex
                                          : scenes.ActiveName() == scene.name;
  // With a load pending, the active scene is about to be replaced, so even a matching scene has to
  // be loaded again.
  if (same && !scenes.IsLoadPending())
    return;
  StartNetworkedLoad(scene);
}

// ---- networked objects ----

ViewId NetworkService::AllocateViewId() {
  constexpr int32_t kPerActor = kViewIdsPerActor - 1;  // 1..999
  // The service never hands out such a number; no id of it would fit 32 bits.
  if (localActor_ <= 0 || localActor_ > kMaxActorNumber)
    return 0;
  // Tries each number once, starting at nextViewNumber_ and wrapping from 999 to 1. For actor 2
  // with 998 next, it tries 2998, 2999, then 2001. The number 0 is skipped, and the search resumes
  // after the last id given, so a freed id is not reused right away.
  for (int32_t i = 0; i < kPerActor; ++i) {
    const int32_t n = (nextViewNumber_ - 1 + i) % kPerActor + 1;
    const ViewId id = localActor_ * kViewIdsPerActor + n;
    if (!FindView(id)) {
      nextViewNumber_ = n % kPerActor + 1;
      return id;
    }
  }
  // All of this actor's numbers are taken. 0 is never a valid id: RegisterView refuses it and
  // Instantiate reports it as a failure.
  return 0;
}

// Builds the local copy both for this device's own Instantiate and for creations announced by
// others. Returns null when the template gives no object or the view id cannot be registered.
GameObject* NetworkService::Spawn(const NetworkCreation& creation) {
  // Nothing of the object wakes before its view carries its id and data.
  auto scope = device_.Build();
  const Vec3 at{creation.position[0], creation.position[1], creation.position[2]};
  GameObject* object = device_.Instantiate(creation.templateName, at);
  if (!object)
    return nullptr;
  NetworkView* view = object->GetComponent<NetworkView>();
  if (!view)
    view = &object->AddComponent<NetworkView>();
  // The id has to be in place before RegisterView, which reads it from the view.
  view->viewId_ = creation.viewId;
  view->creator_ = creation.owner;
  view->networkCreated_ = true;
  view->instantiationData_ = creation.data;
  if (!RegisterView(*view)) {
    view->detached_ = true;  // never known to the room as this copy
    device_.Destroy(*object);
    return nullptr;
  }
  return object;
}

GameObject* NetworkService::Instantiate(std::string_view templateName, Vec3 position,
                                        WireArgs data) {
  const std::string name(templateName);
  if (!inRoom_) {
    device_.Log().Error("Instantiate " + name + ": not in a room");
    return nullptr;
  }
  if (!device_.Templates().Has(name)) {
    device_.Log().Error("Instantiate " + name + ": no such template");
    return nullptr;
  }
  if (device_.Scenes().IsLoadPending()) {
    device_.Log().Error("Instantiate " + name +
                        ": a scene load is pending; create it once the new scene has loaded");
    return nullptr;
  }
  // Counts only live objects this player created over the network, not scene objects. Detach and
  // OnViewDestroyed take a view out of the table, so a destroyed object frees its place in the
  // quota at once.
  const auto own = std::count_if(views_.begin(), views_.end(), [this](const auto& entry) {
    const NetworkView* view = entry.second.Get();
    return view && view->networkCreated_ && view->creator_ == localActor_;
  });
  if (static_cast<size_t>(own) >= kMaxLiveObjectsPerPlayer) {
    device_.Log().Error("Instantiate " + name + ": this player already has " +
                        std::to_string(kMaxLiveObjectsPerPlayer) + " networked objects");
    return nullptr;
  }
  const ViewId id = AllocateViewId();
  if (id == 0) {
    device_.Log().Error("Instantiate " + name + ": no free view id left for this player");
    return nullptr;
  }
  auto creation = std::make_shared<NetworkCreation>();
  creation->viewId = id;
  creation->owner = localActor_;
  creation->templateName = name;
  creation->position = {position.x, position.y, position.z};
  creation->data = std::move(data);
  // Announced before the copy here wakes, so any message it sends from Awake or Start reaches
  // devices that already have the object.
  const auto keep = weak_from_this().lock();  // the copy's Awake may replace this service
  // Spawn closes its own build scope before returning, so this outer one keeps the copy asleep
  // until the request is sent. It is declared after keep and therefore ends first, which means the
  // service is still held while the copy wakes.
  auto scope = device_.Build();
  GameObject* object = Spawn(*creation);
  if (object)
    transport_->Send(CreateObjectRequest{std::move(creation)});
  return object;
}

bool NetworkService::Destroy(GameObject& object) {
  NetworkView* view = object.GetComponent<NetworkView>();
  // Tested first because a removed object lingers until the end of the frame, so a second Destroy
  // on it is reported only as a warning.
  if (view && view->detached_) {
    device_.Log().Warning("Destroy " + object.name() + ": already removed");
    return false;
  }
  if (!view || !view->networkCreated_) {
    device_.Log().Error("Destroy " + object.name() + ": not an object created over the network");
    return false;
  }
  if (!view->isMine() && !IsMasterClient()) {
    device_.Log().Error("Destroy " + object.name() + ": only its owner or the master client may");
    return false;
  }
  if (inRoom_)
    transport_->Send(DestroyObjectRequest{view->viewID()});
  // Removes the copy here without waiting for the service. Detach sets detached_, which keeps
  // OnViewDestroyed from sending a second request for the same object.
  Detach(*view);
  return true;
}

void NetworkService::OnViewDestroyed(NetworkView& view) {
  // Only a view of this service's room: one left over from a replaced service may carry the
  // same id as a live object of the new room.
  const bool ofThisRoom = FindView(view.viewID()) == &view;
  // This erases the table entry, so ofThisRoom has to be worked out before it.
  UnregisterView(view);
  // Gone here by this device's own doing: had it stayed in the room's cache, late joiners
  // would get a copy that nobody else has, and the creator's quota would never come back.
  if (ofThisRoom && view.networkCreated_ && !view.detached_ && inRoom_ &&
      state_ != State::Leaving && view.creator_ == localActor_)
    transport_->Send(DestroyObjectRequest{view.viewID()});
  view.detached_ = true;
}

// Frees the id and hides the view from FindView at once, although the object itself lasts until
// the end of the frame. It erases from views_, so it must not be called while iterating over that
// table.
void NetworkService::Detach(NetworkView& view) {
  UnregisterView(view);
  view.detached_ = true;
  device_.Destroy(view.gameObject());
}

// An entry whose view is already gone gives null just like a missing entry, so callers need only
// one test.
NetworkView* NetworkService::FindView(ViewId id) const {
  auto it = views_.find(id);
  return it == views_.end() ? nullptr : it->second.Get();
}

bool NetworkService::RegisterView(NetworkView& view) {
  const ViewId id = view.viewID();
  if (id <= 0)
    return false;
  auto it = views_.find(id);
  // Only another live view blocks the id. A stale entry is overwritten, and registering the same
  // view twice succeeds.
  if (it != views_.end() && it->second && it->second.Get() != &view) {
    device_.Log().Error("View id " + std::to_string(id) + " is already in use on " +
                        it->second->gameObject().name());
    return false;
  }
  views_[id] = Ref<NetworkView>(view);
  return true;
}

void NetworkService::UnregisterView(NetworkView& view) {
  auto it = views_.find(view.viewID());
  // The entry is erased only if it is stale or belongs to this view. A view that carries an id now
  // held by another one must not push that one out of the table.
  if (it != views_.end() && (it->second.IsEmpty() || it->second.Get() == &view))
    views_.erase(it);
}

// ---- remote calls ----

bool NetworkService::MaySend(const RemoteCallDecl& decl, const NetworkView& view) const {
  // The rule is tested against this device's present role, so a call allowed for the master is
  // refused once the master has switched. A value outside the listed rules falls through to false.
  switch (decl.sender) {
    case SenderRule::AnyDevice:
      return true;
    case SenderRule::ViewOwner:
      return view.isMine();
    case SenderRule::MasterClient:
      return IsMasterClient();
  }
  return false;
}

// Returns false with a log entry, and sends nothing, when a check fails. True means that the call
// was handed to the transport or, for this device's own player, has already run here.
bool NetworkService::SendRemoteCall(NetworkView& view, const RemoteCallDecl& decl,
                                    ActorNumber targetActor, WireArgs args) {
  auto where = [&] { return decl.name + " on view " + std::to_string(view.viewID()); };
  if (!inRoom_) {
    device_.Log().Warning("Remote call " + where() + " not sent: not in a room");
    return false;
  }
  if (FindView(view.viewID()) != &view) {
    // A player who has just left still has its objects until the end of the frame; sending on
    // one of them is an expected race, not a fault in the caller.
    if (view.detached_)
      device_.Log().Warning("Remote call " + where() + " not sent: the object has been removed");
    else
      device_.Log().Error("Remote call " + where() + " not sent: the view is not registered");
    return false;
  }
  if (!decl.Accepts(args)) {
    device_.Log().Error("Remote call " + where() + " not sent: arguments do not match " +
                        decl.Signature());
    return false;
  }
  if (!MaySend(decl, view)) {
    device_.Log().Warning("Remote call " + where() + " not sent: this device may not send it");
    return false;
  }
  // Holds the same three values that OnRemoteCall takes from the call on other devices, so a
  // handler sees the same sender wherever it runs. It is taken before any handler can change the
  // state.
  const RpcInfo here{localActor_, IsMasterClient(), view.viewID()};
  if (decl.target == RpcTarget::Player && targetActor == localActor_) {
    // A call to this device's own player runs here at once, like an "all" call, so whatever
    // this device sends itself runs in the order it was sent.
    view.Deliver(decl.name, args, here);
    return true;
  }
  auto call = std::make_shared<RemoteCall>();
  call->viewId = view.viewID();
  call->name = decl.name;
  call->args = std::move(args);
  call->target = decl.target;
  call->targetActor = targetActor;
  call->senderActor = localActor_;
  call->senderIsMaster = IsMasterClient();
  // Queued before the local run, so calls the handlers send in turn follow this one on the
  // wire in the order they ran here.
  std::shared_ptr<const RemoteCall> local = decl.target == RpcTarget::All ? call : nullptr;
  // Moving call empties it, so the local run reads name and arguments through local, which holds
  // its own share. For targets other than All, local is null and nothing runs here.
  transport_->Send(RemoteCallRequest{std::move(call)});
  if (local)
    view.Deliver(local->name, local->args, here);
  return true;
}

// ---- listeners ----

void NetworkService::AddListener(Component& owner, NetworkListener& listener) {
  // Entries of removed listeners go here too, so enabling and disabling a listener while no
  // news arrives does not grow the list.
  std::erase_if(listeners_, [](const Listener& l) { return l.owner.IsEmpty(); });
  // A listener that is already listed keeps its place. One that was removed and comes back is
  // appended at the end, since its old entry has just been erased.
  for (const auto& l : listeners_)
    if (l.listener == &listener && l.owner)
      return;
  listeners_.push_back({Ref<Component>(owner), &listener});
}

void NetworkService::RemoveListener(NetworkListener& listener) {
  // Empties the entry instead of erasing it. Notify compares owners just before each call, so a
  // listener removed by a callback is not called later in the same round; the next AddListener or
  // Notify drops the entry.
  for (auto& l : listeners_)
    if (l.listener == &listener)
      l.owner.Reset();
}

template <class F>
void NetworkService::Notify(F&& call) {
  // A callback may add or remove listeners, or destroy components: work on a snapshot and
  // check each one is still there when its turn comes.
  std::erase_if(listeners_, [](const Listener& l) { return l.owner.IsEmpty(); });
  // Listeners added by a callback are not in the snapshot, so they hear only later news.
  const std::vector<Listener> snapshot = listeners_;
  for (const auto& l : snapshot) {
    Component* owner = l.owner.Get();
    if (!owner || owner->IsDestroying())
      continue;
    // Both listener and owner must match a present entry. A listener that was removed and added
    // again during this round matches its new entry and is still called.
    const bool stillListed = std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& x) {
      return x.listener == l.listener && x.owner.Get() == owner;
    });
    if (stillListed)
      call(*l.listener);
    if (!IsCurrent())
      return;  // replaced from a callback: the rest hear the new service
  }
}

NetworkPlayer NetworkService::MakePlayer(const PlayerInfo& info) const {
  return {info.actor, info.nickname, info.actor == localActor_};
}

// ---- incoming ----

void NetworkService::ProcessIncoming() {
  // If a callback leads back here, going on would apply later messages in the middle of an earlier
  // one, so the inner call returns and the outer loop carries on.
  if (processing_ || !IsCurrent())
    return;
  // A callback may install another service, which releases this one: it stays alive until
  // this pass is over and applies nothing more.
  const auto keep = weak_from_this().lock();
  processing_ = true;
  // The refusal is cleared and the state restored before listeners hear of it, so a callback may
  // call CreateRoom again at once. If that is refused as well, the new refusal waits for the next
  // pass.
  if (createRefusal_) {
    const std::string why = std::move(*createRefusal_);
    createRefusal_.reset();
    state_ = stateBeforeJoin_;
    device_.Log().Warning("CreateRoom refused: " + why);
    Notify([&why](NetworkListener& l) { l.OnCreateRoomFailed(why); });
  }
  ServiceMessage message;
  // The hold is tested before Receive, because a message once taken cannot be put back. When a
  // message starts a scene load, the loop stops and the rest wait in the transport for a later
  // frame.
  while (IsCurrent() && !IsHoldingMessages() && transport_->Receive(message))
    Apply(message);
  processing_ = false;
}

void NetworkService::ApplyRoomListChanges(const RoomListChanges& m) {
  if (m.reset) {
    lobbyRooms_.clear();
    lobbyIndex_.clear();
    lobbyRemoved_.clear();
  }
  if (m.rooms)
    for (const RoomInfo& entry : *m.rooms) {
      auto it = lobbyIndex_.find(entry.name);
      // A removed room is only marked, so the positions in lobbyIndex_ stay right within a batch.
      // With A, B and C at 0, 1 and 2, removing B leaves C at 2, and a new B goes to 3. Once the
      // list is complete, the marked entry is erased and the rebuilt index puts C at 1 and B at 2.
      if (entry.removed) {
        if (it != lobbyIndex_.end()) {
          lobbyRooms_[it->second].removed = true;
          lobbyIndex_.erase(it);
        }
        lobbyRemoved_.push_back(entry);
      } else if (it != lobbyIndex_.end()) {
        lobbyRooms_[it->second] = entry;
      } else {
        lobbyIndex_.emplace(entry.name, lobbyRooms_.size());
        lobbyRooms_.push_back(entry);
      }
    }
  // Until the complete flag arrives, changes pile up unseen: roomList_ keeps the previous list and
  // no listener is called.
  if (!m.complete)
    return;
  // The same list a whole-list update would have carried: every listed room in order, then the
  // rooms that left the list since the last one.
  std::erase_if(lobbyRooms_, [](const RoomInfo& e) { return e.removed; });
  lobbyIndex_.clear();
  for (size_t i = 0; i < lobbyRooms_.size(); ++i)
    lobbyIndex_.emplace(lobbyRooms_[i].name, i);
  roomList_ = lobbyRooms_;
  roomList_.insert(roomList_.end(), lobbyRemoved_.begin(), lobbyRemoved_.end());
  lobbyRemoved_.clear();
  Notify([this](NetworkListener& l) { l.OnRoomListUpdate(roomList_); });
}

bool NetworkService::RoomIsPrivate() const {
  const WireScalar* flag = RoomProperty(kPrivateRoomKey);
  return inRoom_ && flag && std::holds_alternative<bool>(*flag) && std::get<bool>(*flag);
}

void NetworkService::ClearRoom() {
  privateDeals_.Clear();
  // Collected first because Detach erases from views_, which would break the loop over it. Scene
  // views are not collected and stay registered.
  std::vector<NetworkView*> created;
  for (auto& [id, ref] : views_)
    if (NetworkView* view = ref.Get(); view && view->networkCreated_)
      created.push_back(view);
  for (NetworkView* view : created)
    Detach(*view);
  inRoom_ = false;
  roomName_.clear();
  roomOptions_ = {};
  players_.clear();
  localActor_ = 0;
  master_ = 0;
}

void NetworkService::OnPlayerLeft(ActorNumber actor) {
  auto it = std::find_if(players_.begin(), players_.end(),
                         [actor](const NetworkPlayer& p) { return p.actorNumber == actor; });
  // Copied before the entry is erased, since listeners get the player afterwards. An actor missing
  // from the list is still reported, with an empty nickname.
  const NetworkPlayer player = it != players_.end() ? *it : NetworkPlayer{actor, {}, false};
  if (it != players_.end())
    players_.erase(it);
  std::vector<NetworkView*> theirs;
  for (auto& [id, ref] : views_)
    if (NetworkView* view = ref.Get(); view && view->networkCreated_ && view->creator_ == actor)
      theirs.push_back(view);
  for (NetworkView* view : theirs)
    Detach(*view);
  Notify([&](NetworkListener& l) { l.OnPlayerLeftRoom(player); });
}

void NetworkService::OnRemoteCall(const RemoteCall& call) {
  NetworkView* view = FindView(call.viewId);
  if (!view) {
    device_.Log().Warning("Dropped remote call " + call.name + " for view " +
                          std::to_string(call.viewId) + ": no such object on this device");
    return;
  }
  // The master flag comes from the call, not from master_, because the master may have switched
  // since it was sent.
  view->Deliver(call.name, call.args, {call.senderActor, call.senderIsMaster, call.viewId});
}

void NetworkService::OnObjectCreated(const NetworkCreation& creation) {
  if (!inRoom_)
    return;
  // Checked before Spawn, so that no object is built only to be destroyed when RegisterView
  // refuses its id.
  if (FindView(creation.viewId)) {
    device_.Log().Warning("Dropped networked creation of " + creation.templateName + ": view id " +
                          std::to_string(creation.viewId) + " is already in use");
    return;
  }
  Spawn(creation);
}

void NetworkService::Apply(ServiceMessage& message) {
  // Branches that change the state do so before notifying, so a callback can send the next request
  // at once: JoinLobby called from OnConnectedToMaster passes its state check.
  std::visit(
      [this](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ConnectedToMaster>) {
          state_ = State::ConnectedToMaster;
          Notify([](NetworkListener& l) { l.OnConnectedToMaster(); });
        } else if constexpr (std::is_same_v<T, Disconnected>) {
          // Noted first because ClearRoom resets inRoom_. A device cut off inside a room hears
          // OnLeftRoom and then OnDisconnected, with the state already Disconnected for both.
          const bool wasInRoom = inRoom_;
          ClearRoom();
          state_ = State::Disconnected;
          if (wasInRoom)
            Notify([](NetworkListener& l) { l.OnLeftRoom(); });
          Notify([&m](NetworkListener& l) { l.OnDisconnected(m.reason); });
        } else if constexpr (std::is_same_v<T, JoinedLobby>) {
          state_ = State::InLobby;
          Notify([](NetworkListener& l) { l.OnJoinedLobby(); });
        } else if constexpr (std::is_same_v<T, RoomListUpdate>) {
          roomList_ = m.rooms ? *m.rooms : std::vector<RoomInfo>{};
          Notify([this](NetworkListener& l) { l.OnRoomListUpdate(roomList_); });
        } else if constexpr (std::is_same_v<T, RoomListChanges>) {
          ApplyRoomListChanges(m);
        } else if constexpr (std::is_same_v<T, CreatedRoom>) {
          Notify([](NetworkListener& l) { l.OnCreatedRoom(); });
        } else if constexpr (std::is_same_v<T, CreateRoomFailed>) {
          state_ = stateBeforeJoin_;
          Notify([&m](NetworkListener& l) { l.OnCreateRoomFailed(m.message); });
        } else if constexpr (std::is_same_v<T, JoinedRoom>) {
          inRoom_ = true;
          state_ = State::InRoom;
          roomName_ = m.name;
          roomOptions_ = std::move(m.options);
          // Must be set before the players are listed, because MakePlayer compares each actor with
          // it to set isLocal.
          localActor_ = m.localActor;
          master_ = m.masterActor;
          nextViewNumber_ = 1;
          players_.clear();
          for (const auto& p : m.players)
            players_.push_back(MakePlayer(p));
          Notify([](NetworkListener& l) { l.OnJoinedRoom(); });
        } else if constexpr (std::is_same_v<T, JoinRoomFailed>) {
          state_ = stateBeforeJoin_;
          Notify([&m](NetworkListener& l) { l.OnJoinRoomFailed(m.message); });
        } else if constexpr (std::is_same_v<T, LeftRoom>) {
          ClearRoom();
          // Leaving does not lead back into the lobby, even if the room was joined from there;
          // JoinLobby has to be called again.
          state_ = State::ConnectedToMaster;
          Notify([](NetworkListener& l) { l.OnLeftRoom(); });
        } else if constexpr (std::is_same_v<T, PlayerEntered>) {
          if (!inRoom_)
            return;
          const NetworkPlayer player = MakePlayer(m.player);
          players_.push_back(player);
          Notify([&player](NetworkListener& l) { l.OnPlayerEnteredRoom(player); });
        } else if constexpr (std::is_same_v<T, PlayerLeft>) {
          if (inRoom_)
            OnPlayerLeft(m.actor);
        } else if constexpr (std::is_same_v<T, MasterSwitched>) {
          if (!inRoom_)
            return;
          master_ = m.newMaster;
          const NetworkPlayer* found = FindPlayer(master_);
          const NetworkPlayer player = found ? *found : NetworkPlayer{master_, {}, false};
          Notify([&player](NetworkListener& l) { l.OnMasterClientSwitched(player); });
        } else if constexpr (std::is_same_v<T, NicknameChanged>) {
          for (auto& p : players_)
            if (p.actorNumber == m.actor)
              p.nickName = m.nickname;
        } else if constexpr (std::is_same_v<T, RoomPropertiesChanged>) {
          if (!inRoom_ || !m.changed)
            return;
          // Only the written keys are merged; the others keep their values.
          for (const auto& [key, value] : m.changed->entries)
            roomOptions_.customProperties.Set(key, value);
          const WireDict& changed = *m.changed;
          Notify([&changed](NetworkListener& l) { l.OnRoomPropertiesUpdate(changed); });
        } else if constexpr (std::is_same_v<T, RemoteCallArrived>) {
          if (inRoom_ && m.call)
            OnRemoteCall(*m.call);
        } else if constexpr (std::is_same_v<T, ObjectCreated>) {
          if (m.creation)
            OnObjectCreated(*m.creation);
        } else if constexpr (std::is_same_v<T, ObjectDestroyed>) {
          // Finds nothing when this device has already detached the object, so a late message
          // about it does no harm. Scene objects are never removed this way.
          if (NetworkView* view = FindView(m.viewId); view && view->networkCreated_)
            Detach(*view);
        } else if constexpr (std::is_same_v<T, SceneLoadArrived>) {
          if (inRoom_)
            OnSceneLoad(m.scene);
        } else if constexpr (std::is_same_v<T, RequestRefused>) {
          device_.Log().Warning("The room service refused a request: " + m.message);
        } else if constexpr (std::is_same_v<T, PrivateDealCommitment> ||
                             std::is_same_v<T, PrivateDealCards> ||
                             std::is_same_v<T, PrivateDealVerdict> ||
                             std::is_same_v<T, PrivateDealReveal> ||
                             std::is_same_v<T, PrivateDealSealedCards> ||
                             std::is_same_v<T, PrivateDealHandShown> ||
                             std::is_same_v<T, PrivateDealRanks>) {
          if (inRoom_)
            privateDeals_.Apply(ServiceMessage{m}, roomName_, localActor_);
        } else {
          static_assert(sizeof(T) == 0, "every service message needs handling");
        }
      },
      message);
}

}  // namespace platform::net
