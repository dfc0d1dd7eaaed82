/*
 * Keeps the lobby and the rooms of a multiplayer service, and is driven by the messages clients
 * send. Handle finds the sender's record and passes the message to one handler, which checks it
 * against the client's state and the limits, changes the room, then answers and broadcasts through
 * the sink. Lobby news is not sent by the handlers: rooms are marked as changed, and FlushLobby,
 * called from outside, later turns the marks into messages and gives running deals their clock.
 * Rooms are owned by one list in creation order and indexed by name; those held by another service
 * appear as remote entries that can be listed but not joined.
 */
#include "platform/net/RoomCore.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/net/PrivateDealer.h"
#include "platform/net/RoomCodec.h"

namespace platform::net {

namespace {

// Keys the creator sets once and nobody writes later: they say what the table is.
constexpr std::string_view kCreationOnlyKeys[] = {"Money", "Scene", kPrivateRoomKey};
// The host's key that any player may clear (a device that finds too few seats at the end of a
// deal does), but only the host may set.
constexpr std::string_view kStartedKey = "GameStarted";
// Keys of the form <prefix><number> belong to one player: the number is that player's number,
// the player number folded onto kSeatKeySlots keys, or the id of one of that player's objects
// (its seat). Only that player writes them.
constexpr std::string_view kSeatKeyPrefixes[] = {"Chips"};
// Player 35 shares slot 3 with player 3, because 35 % 32 is 3, and player 32 lands on slot 0.
constexpr int32_t kSeatKeySlots = 32;

// The number a per-player key names, if `key` is one.
std::optional<int32_t> SeatKeyNumber(std::string_view key) {
  for (std::string_view prefix : kSeatKeyPrefixes) {
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix)
      continue;
    // The whole rest of the key must be a non-negative number that fits 32 bits. "Chips12" gives
    // 12, while "Chips", "Chips12a", "Chips-3" and a number too large for int32_t give nothing.
    // WriteRefusal then treats such a key as one of the room's own, which only the master may
    // write.
    const std::string_view digits = key.substr(prefix.size());
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc{} && end == digits.data() + digits.size() && n >= 0)
      return n;
  }
  return std::nullopt;
}

// Checks the three ways a number may point at a player. For player 35 they are 35 itself, the
// folded slot 3, and a view id from that player's range. Multiples of kViewIdsPerActor are left
// out, just as OnCreateObject refuses them as view ids.
bool NamesActor(int32_t n, ActorNumber actor) {
  if (n == actor || n == actor % kSeatKeySlots)
    return true;
  return n > kViewIdsPerActor && ActorOfViewId(n) == actor && n % kViewIdsPerActor != 0;
}

size_t DictBytes(const WireDict& dict) {
  size_t n = 0;
  for (const auto& [key, value] : dict.entries)
    n += RoomCodec::EncodedSize(key, value);
  return n;
}

// A listed key that has no value yet costs nothing here, which matches ListEntry: it leaves such
// keys out of the entry too. The cost is checked again when a later write gives the key a value.
size_t ListedBytes(const WireDict& dict, const std::vector<std::string>& listed) {
  size_t n = 0;
  for (const auto& key : listed)
    if (const WireScalar* v = dict.Find(key))
      n += RoomCodec::EncodedSize(key, *v);
  return n;
}

// The extra byte per listed key is its length prefix, which takes one byte in LEB128 for keys
// shorter than 128 bytes.
size_t PropertyBytes(const RoomOptions& options) {
  size_t n = DictBytes(options.customProperties);
  for (const auto& key : options.lobbyProperties)
    n += key.size() + 1;
  return n;
}

}  // namespace

// One deal key is generated per core and handed to the dealer of each private room created here.
RoomCore::RoomCore(RoomCoreSink& sink, RoomCoreLimits limits)
    : sink_(sink), limits_(limits), dealKey_(PrivateDealKey::Generate()) {}
RoomCore::~RoomCore() = default;

// Calling this again for a known id updates the form and the two abilities but keeps the client's
// state, room and nickname, because try_emplace leaves an existing record alone. Hand proofs count
// only together with private deals, so handProofs implies privateDeals everywhere else.
void RoomCore::AddClient(ClientId id, LobbyForm form, bool privateDeals, bool handProofs) {
  if (id == 0)
    return;
  Client& c = clients_.try_emplace(id).first->second;
  c.form = form;
  c.privateDeals = privateDeals;
  c.handProofs = privateDeals && handProofs;
}

void RoomCore::RemoveClient(ClientId id) {
  auto it = clients_.find(id);
  if (it == clients_.end())
    return;
  // The record must outlive both steps. The room and the lobby refer to clients by id and look
  // them up with at(), which throws for an id that is still listed there but already erased. After
  // ExitRoom the state is no longer InLobby, so LeaveLobby then does nothing.
  if (it->second.room)
    ExitRoom(it->second);
  LeaveLobby(id, it->second);
  clients_.erase(it);
}

void RoomCore::Send(ClientId to, ServiceMessage message) {
  // The counter is a plain total that orders no other memory access, so relaxed is enough.
  sent_.fetch_add(1, std::memory_order_relaxed);
  sink_.Deliver(to, std::move(message));
}

void RoomCore::Refuse(ClientId to, std::string message) {
  Send(to, RequestRefused{std::move(message)});
}

// Takes the same path as Handle for a remote call, but without a ClientMessage around it. The
// request is passed by reference and an accepted call is moved out of it, so the caller must not
// count on request.call afterwards.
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
  // An unknown sender gets no answer at all; only clients known through AddClient are told why
  // something was refused.
  if (it == clients_.end())
    return;
  Client& c = it->second;
  if (c.state == ClientState::Disconnected && !std::holds_alternative<ConnectRequest>(message)) {
    Refuse(from, "Not connected to the room service.");
    return;
  }
  // The handlers get a mutable reference into this function's own copy of the message, so they may
  // move names and properties out of it. The final static_assert depends on T and so fires only if
  // a message type reaches that branch: a new type in ClientMessage does not compile until it has
  // a handler here.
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
        else if constexpr (std::is_same_v<T, PrivateDealStart> ||
                           std::is_same_v<T, PrivateDealSeed> ||
                           std::is_same_v<T, PrivateDealCompare> ||
                           std::is_same_v<T, PrivateDealFinish> ||
                           std::is_same_v<T, PrivateDealHandProof>)
          OnPrivateDeal(from, c, m);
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

// The client's record stays, nickname included, so the same id can send a ConnectRequest again.
// RemoveClient is what forgets it.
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
  // Joining only queues the client for its list. The rooms come with a later FlushLobby, which
  // looks at newcomers when lobbyNewcomer_ is set. A pagedUpTo of 0 means that no page has been
  // sent yet.
  c.state = ClientState::InLobby;
  c.needsRoomList = true;
  c.pagedUpTo = 0;
  lobbyNewcomer_ = true;
  lobby_.push_back(id);
  Send(id, JoinedLobby{});
}

void RoomCore::LeaveLobby(ClientId id, Client& c) {
  // Doing nothing outside the lobby lets callers use this without checking the state first.
  if (c.state != ClientState::InLobby)
    return;
  std::erase(lobby_, id);
  c.needsRoomList = false;
  c.pagedUpTo = 0;
  c.state = ClientState::ConnectedToMaster;
}

RoomInfo RoomCore::ListEntry(const Room& room, bool removed) const {
  // A remote room has no members or options here, so its live entry is the one its holder supplied
  // through SetRemoteRoom. Its removal entry is built below like that of a local room.
  if (room.remote && !removed)
    return room.remoteEntry;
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

// Without a time the changes go out at once, the deals are not ticked and the interval's start is
// left as it was. With a time, changes wait for the interval: if it were 1 second and the last
// batch went out at 10.0, a call at 10.4 holds them and one at 11.0 sends them. Newcomers are
// served on each call, whether or not changes are due.
void RoomCore::FlushLobby(std::optional<double> now) {
  if (now)
    TickDeals(*now);
  const bool due = lobbyDirty_ &&
                   (!now || !lastChangesSent_ || *now - *lastChangesSent_ >= limits_.lobbyInterval);
  if (due) {
    // Changes go before the pages below. A client part way through its pages thus hears about
    // rooms it already holds, and the pages that follow carry the rest in their newest form.
    SendLobbyChanges();
    if (now)
      lastChangesSent_ = now;
  }
  if (!lobbyNewcomer_)
    return;
  // The flag is cleared first and raised again by a client whose pages are not finished, so that
  // the next call carries on with it.
  lobbyNewcomer_ = false;
  bool wholeListNewcomer = false;
  for (ClientId id : lobby_) {
    Client& c = clients_.at(id);
    if (!c.needsRoomList)
      continue;
    if (c.form == LobbyForm::WholeList)
      wholeListNewcomer = true;
    else
      SendPages(id, c);
    lobbyNewcomer_ = lobbyNewcomer_ || c.needsRoomList;
  }
  // Whole-list newcomers are served together after the loop, since they all share one list that is
  // costly to build.
  if (wholeListNewcomer)
    SendWholeLists({}, false);
}

std::vector<std::shared_ptr<const std::vector<RoomInfo>>> RoomCore::CutIntoParts(
    std::vector<RoomInfo> entries) const {
  std::vector<std::shared_ptr<const std::vector<RoomInfo>>> parts;
  auto part = std::make_shared<std::vector<RoomInfo>>();
  size_t bytes = 0;
  for (auto& entry : entries) {
    const size_t n = RoomCodec::EncodedSize(entry);
    // An entry larger than a page still gets a part of its own, because the size is tested only
    // when the part already holds something. With a limit of 100, entries of 60, 50 and 120 bytes
    // become three parts: 60 + 50 and 50 + 120 are both over. No entries give no parts.
    if (!part->empty() && bytes + n > limits_.lobbyPageBytes) {
      parts.push_back(std::move(part));
      part = std::make_shared<std::vector<RoomInfo>>();
      bytes = 0;
    }
    part->push_back(std::move(entry));
    bytes += n;
  }
  if (!part->empty())
    parts.push_back(std::move(part));
  return parts;
}

// Only the last part may carry the completion flag, and only if the caller asks for it. The parts
// are shared pointers, so sending them to many clients does not copy the entries. An empty list of
// parts sends nothing.
void RoomCore::SendParts(ClientId to,
                         const std::vector<std::shared_ptr<const std::vector<RoomInfo>>>& parts,
                         bool complete) {
  for (size_t i = 0; i < parts.size(); ++i)
    Send(to, RoomListChanges{false, complete && i + 1 == parts.size(), parts[i]});
}

void RoomCore::SendLobbyChanges() {
  // Removed entries first, so a name closed and re-used within one interval ends up listed.
  std::vector<RemovedEntry> removed = std::move(removedSinceFlush_);
  // A moved-from vector is valid but its content is unspecified, so it is cleared before new
  // removals are collected in it.
  removedSinceFlush_.clear();
  std::vector<RemovedEntry> live;
  for (auto& room : rooms_) {
    if (!room->changed)
      continue;
    // The mark is taken off whatever the outcome. A room that can be listed goes out as live, one
    // that clients may know but that can no longer be listed goes out as removed, and one that was
    // never listed is passed over in silence.
    room->changed = false;
    if (IsListable(*room)) {
      live.push_back({room->seq, ListEntry(*room, false), room->remote});
      room->listed = true;
    } else if (room->listed) {
      removed.push_back({room->seq, ListEntry(*room, true), room->remote});
      room->listed = false;
    }
  }
  lobbyDirty_ = false;
  {
    // The sink hears of this service's own rooms even when nobody is in the lobby, so this must
    // stay ahead of the early return below. Remote entries are left out, as they came from outside
    // in the first place.
    std::vector<RoomInfo> own;
    for (const auto* group : {&removed, &live})
      for (const auto& r : *group)
        if (!r.remote)
          own.push_back(r.entry);
    if (!own.empty())
      sink_.ListingsChanged(own);
  }
  if (lobby_.empty() || (live.empty() && removed.empty()))
    return;

  std::vector<RoomInfo> all;
  // The removals are kept apart as well, because SendWholeLists rebuilds the live rooms itself and
  // needs only the ones that have gone.
  std::vector<RoomInfo> removedEntries;
  all.reserve(removed.size() + live.size());
  for (const auto& r : removed) {
    all.push_back(r.entry);
    removedEntries.push_back(r.entry);
  }
  for (const auto& r : live)
    all.push_back(r.entry);
  // The parts are cut once and shared by the clients that already have the full list.
  const auto shared = CutIntoParts(std::move(all));

  bool wholeList = false;
  for (ClientId id : lobby_) {
    Client& c = clients_.at(id);
    if (c.form == LobbyForm::WholeList) {
      wholeList = true;
      continue;
    }
    if (!c.needsRoomList) {
      SendParts(id, shared, true);
      continue;
    }
    if (c.pagedUpTo == 0)
      continue;  // not one page yet: the pages will carry every room as it is then
    // Part way through its pages: only the rooms it has been sent; the pages bring the rest.
    std::vector<RoomInfo> mine;
    // For a client paged up to room 40, a change to room 35 is sent now, while a change to room 52
    // is left to the page that will carry it. Sending 52 here would give the client a room ahead
    // of its page.
    for (const auto* group : {&removed, &live})
      for (const auto& r : *group)
        if (r.seq <= c.pagedUpTo)
          mine.push_back(r.entry);
    // These parts are not marked complete, because the client's pages are still under way and the
    // last of them says so.
    SendParts(id, CutIntoParts(std::move(mine)), false);
  }
  if (wholeList)
    SendWholeLists(removedEntries, true);
}

// Sends a lobby client its next pages, up to about lobbyBytesPerFlush per call. The position is
// kept as a sequence number rather than an index, so it stays right when rooms are closed between
// calls.
void RoomCore::SendPages(ClientId id, Client& c) {
  if (c.pagedUpTo != 0 && sink_.Backlog(id) >= limits_.lobbyBytesPerFlush)
    return;  // the pages sent so far are still on their way
  // The binary search relies on rooms_ being sorted by seq. That holds because new rooms take the
  // next number and are appended, and erasing keeps the order.
  auto it =
      std::upper_bound(rooms_.begin(), rooms_.end(), c.pagedUpTo,
                       [](uint64_t seq, const std::unique_ptr<Room>& r) { return seq < r->seq; });
  // The budget is tested after a page is sent, so the last page may run over it. With a budget of
  // 100 and pages of 40 bytes, 60 and then 20 are left, and the third page ends the call at 120
  // bytes. Returning once bytes reach the budget also keeps the unsigned subtraction from
  // wrapping.
  size_t budget = limits_.lobbyBytesPerFlush;
  bool first = c.pagedUpTo == 0;
  while (true) {
    auto page = std::make_shared<std::vector<RoomInfo>>();
    size_t bytes = 0;
    for (; it != rooms_.end(); ++it) {
      Room& room = **it;
      if (!IsListable(room))
        continue;
      RoomInfo entry = ListEntry(room, false);
      const size_t n = RoomCodec::EncodedSize(entry);
      // Leaving the loop here does not advance the iterator, so the room that did not fit opens
      // the next page. A single entry larger than a page is still sent alone.
      if (!page->empty() && bytes + n > limits_.lobbyPageBytes)
        break;
      page->push_back(std::move(entry));
      bytes += n;
      // Whoever holds it must hear when it goes.
      room.listed = true;
      c.pagedUpTo = room.seq;
    }
    // The end is reported even with an empty page. In a lobby without rooms the client gets one
    // message that is both first and last, and so learns that its list is complete.
    const bool done = it == rooms_.end();
    if (done) {
      c.needsRoomList = false;
      c.pagedUpTo = 0;
    }
    Send(id, RoomListChanges{first, done, std::move(page)});
    first = false;
    if (done || bytes >= budget)
      return;
    budget -= bytes;
  }
}

void RoomCore::SendWholeLists(const std::vector<RoomInfo>& removed, bool everyone) {
  // The list as devices of the first protocol version know it: every listed room, then the
  // rooms that left the list since the last one. It must fit one message; when it does not,
  // the rooms a newcomer could join are kept (in order) as far as they fit, and the operator
  // hears that the list was cut.
  auto list = std::make_shared<std::vector<RoomInfo>>();
  size_t bytes = 16;
  size_t listable = 0;
  for (const auto& room : rooms_)
    if (IsListable(*room)) {
      ++listable;
      list->push_back(ListEntry(*room, false));
      bytes += RoomCodec::EncodedSize(list->back());
    }
  for (const auto& entry : removed) {
    list->push_back(entry);
    bytes += RoomCodec::EncodedSize(entry);
  }
  // The size is measured on the full list, removals included. Cutting starts only when that does
  // not fit.
  const bool cut = bytes > limits_.maxMessageBytes;
  if (cut) {
    auto kept = std::make_shared<std::vector<RoomInfo>>();
    size_t keptBytes = 16;
    for (auto& entry : *list) {
      // Removals and full rooms are dropped from a cut list, as no newcomer could join them. A
      // maxPlayers of 0 means no limit, so such a room is never counted as full.
      if (entry.removed || (entry.maxPlayers > 0 && entry.playerCount >= entry.maxPlayers))
        continue;
      const size_t n = RoomCodec::EncodedSize(entry);
      if (keptBytes + n > limits_.maxMessageBytes)
        break;
      keptBytes += n;
      kept->push_back(std::move(entry));
    }
    // Reported only when the state flips, not for each list sent while it stays cut. The branch
    // below reports the return to normal in the same way.
    if (!wholeListCut_)
      sink_.Report("The room list for devices of protocol version 1 was cut to " +
                   std::to_string(kept->size()) + " of " + std::to_string(listable) +
                   " rooms (those with free seats first) to fit one message of " +
                   std::to_string(limits_.maxMessageBytes) + " bytes.");
    list = std::move(kept);
  } else if (wholeListCut_) {
    sink_.Report("The room list for devices of protocol version 1 fits one message again.");
  }
  wholeListCut_ = cut;
  std::shared_ptr<const std::vector<RoomInfo>> shared = std::move(list);
  for (ClientId id : lobby_) {
    Client& c = clients_.at(id);
    // With `everyone` false only the clients still waiting for a first list are served; with it
    // true the whole group gets the new list, which also settles any newcomers among them.
    if (c.form != LobbyForm::WholeList || (!everyone && !c.needsRoomList))
      continue;
    Send(id, RoomListUpdate{shared});
    c.needsRoomList = false;
  }
}

// ---- rooms ----

RoomCore::Room* RoomCore::FindRoomByName(std::string_view name) const {
  // Remote rooms are found too, so callers that mean a room held here must check `remote`
  // themselves.
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

const RoomCore::Member* RoomCore::FindMember(const Room& room, ActorNumber actor) const {
  for (const auto& m : room.members)
    if (m.actor == actor)
      return &m;
  return nullptr;
}

// Checks the request, builds the room and puts its creator in it. Refusals are sent as
// CreateRoomFailed rather than through Refuse, so the device can tie them to this request.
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
  if (Room* existing = FindRoomByName(m.name)) {
    if (!existing->remote) {
      Send(id, CreateRoomFailed{"A room named " + m.name + " already exists."});
      return;
    }
    CloseRoom(*existing);  // its old holder let the name go; this one is the room now
  }
  if (m.options.maxPlayers < 0) {
    Send(id, CreateRoomFailed{"The maximum number of players cannot be negative."});
    return;
  }
  if (auto why = PropertyRefusal(m.options)) {
    Send(id, CreateRoomFailed{*why});
    return;
  }
  // Whether a table is private is settled here for good: the key is among those nobody may write
  // later, and the dealer made below exists for the room's whole life.
  const bool dealt = IsPrivate(m.options);
  if (dealt && !c.privateDeals) {
    Send(id, CreateRoomFailed{kPrivateTooOld});
    return;
  }
  auto room = std::make_unique<Room>();
  if (dealt)
    room->dealer = std::make_unique<PrivateDealer>(dealKey_, dealSeeds_);
  room->name = std::move(m.name);
  room->options = std::move(m.options);
  room->seq = nextSeq_++;
  // The reference stays valid when rooms_ grows, because the vector holds pointers and the Room
  // itself does not move.
  Room& r = *room;
  rooms_.push_back(std::move(room));
  byName_.emplace(r.name, &r);
  if (IsListable(r))
    ListingChanged(r);
  // The creator hears CreatedRoom before the JoinedRoom that EnterRoom sends. Being the first to
  // enter, it also becomes the master.
  Send(id, CreatedRoom{r.name});
  EnterRoom(id, c, r);
}

void RoomCore::OnJoinRoom(ClientId id, Client& c, const JoinRoomRequest& m) {
  if (c.state == ClientState::InRoom) {
    Send(id, JoinRoomFailed{"Already in a room."});
    return;
  }
  Room* room = FindRoomByName(m.name);
  // A remote room is answered as if it did not exist, since its members and state are not held
  // here.
  if (!room || room->remote) {
    Send(id, JoinRoomFailed{"Room " + m.name + " does not exist."});
    return;
  }
  if (!room->options.isOpen) {
    Send(id, JoinRoomFailed{"Room " + m.name + " is closed."});
    return;
  }
  // A maxPlayers of 0 means no limit. Negative values were refused at creation, so the cast to
  // size_t cannot turn one into a huge number.
  if (room->options.maxPlayers > 0 &&
      room->members.size() >= static_cast<size_t>(room->options.maxPlayers)) {
    Send(id, JoinRoomFailed{"Room " + m.name + " is full."});
    return;
  }
  if (room->dealer && !c.privateDeals) {
    Send(id, JoinRoomFailed{kPrivateTooOld});
    return;
  }
  if (room->nextActor > kMaxActorNumber) {
    Send(id, JoinRoomFailed{"Room " + m.name + " has no free player numbers."});
    return;
  }
  // The joiner learns the room in one message; a room too crowded for that takes nobody more.
  const JoinedRoom joined = MakeJoined(*room, room->nextActor);
  // MakeJoined lists only the members already present, so the joiner's own entry is added to the
  // size. EnterRoom builds the message again once the joiner is a member.
  if (RoomCodec::EncodedSize(ServiceMessage{joined}) +
          RoomCodec::EncodedSize(PlayerInfo{room->nextActor, c.nickname}) >
      limits_.maxMessageBytes) {
    Send(id, JoinRoomFailed{"Room " + m.name + " has too many players to describe to a joiner."});
    return;
  }
  EnterRoom(id, c, *room);
}

void RoomCore::EnterRoom(ClientId id, Client& c, Room& room) {
  // This must come before the state changes to InRoom. LeaveLobby acts only on clients still in
  // the lobby state, and the id would otherwise stay in lobby_.
  LeaveLobby(id, c);
  // Numbers only go up and are not reused after a player leaves, which is what lets ExitRoom drop
  // a leaver's keys and objects by number.
  const ActorNumber actor = room.nextActor++;
  room.members.push_back({actor, id});
  if (room.master == 0)
    room.master = actor;
  c.state = ClientState::InRoom;
  c.room = &room;
  c.actor = actor;
  if (IsListable(room))
    ListingChanged(room);
  // Sent after the member was added, so the joiner finds itself in the player list, and before the
  // replay, so it knows the room before objects and scenes arrive for it.
  Send(id, MakeJoined(room, actor));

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

JoinedRoom RoomCore::MakeJoined(const Room& room, ActorNumber actor) const {
  JoinedRoom joined;
  joined.name = room.name;
  joined.localActor = actor;
  // In a room nobody has entered yet there is no master, so the actor asked about is named, which
  // is the one it would get on entering.
  joined.masterActor = room.master == 0 ? actor : room.master;
  joined.options = room.options;
  joined.players.reserve(room.members.size());
  for (const auto& member : room.members)
    joined.players.push_back({member.actor, clients_.at(member.client).nickname});
  return joined;
}

void RoomCore::OnLeaveRoom(ClientId id, Client& c) {
  if (!RequireRoom(id, c, "leave a room"))
    return;
  ExitRoom(c);
  c.state = ClientState::ConnectedToMaster;
  // The client returns to the connected state, not to the lobby, and must ask for the lobby again
  // if it wants the room list.
  Send(id, LeftRoom{});
  Send(id, ConnectedToMaster{});
}

// Takes a client out of its room and tells those who stay. The leaver itself is sent nothing here;
// OnLeaveRoom and OnDisconnect do that, and RemoveClient needs no answer. The client must have a
// room.
void RoomCore::ExitRoom(Client& c) {
  Room& room = *c.room;
  const ActorNumber actor = c.actor;
  // The room and the actor were read first, because both fields are cleared before the room is
  // tidied up.
  c.room = nullptr;
  c.actor = 0;
  c.state = ClientState::ConnectedToMaster;
  std::erase_if(room.members, [actor](const Member& m) { return m.actor == actor; });
  // A leaver's objects go with it; scene objects and the room's scene stay.
  std::erase_if(room.cache, [&room, actor](const CachedEvent& e) {
    if (!e.creation || e.creation->owner != actor)
      return false;
    // The byte total is kept in step inside the predicate, where the size of each erased event is
    // still at hand.
    room.cacheBytes -= e.bytes;
    return true;
  });
  // A leaver's own keys (its chips) go with it. Player numbers are never handed out twice in a
  // room, so nobody writes them again, and a long-lived table would otherwise fill its property
  // cap with players long gone and refuse its newcomers' keys. Devices still in the room keep
  // their copies, which nothing reads once the player has gone; keys folded onto shared slots
  // stay, since another player may own the same slot.
  std::erase_if(room.options.customProperties.entries, [actor](const auto& entry) {
    // When player 35 leaves, Chips35 goes, and so do keys named after its view ids. Chips3, its
    // folded slot, stays.
    const auto n = SeatKeyNumber(entry.first);
    return n && (*n == actor ||
                 (*n > kViewIdsPerActor && ActorOfViewId(*n) == actor && *n % kViewIdsPerActor));
  });
  // The leaver's share of the cache is given back, not kept as spare room for the next one.
  if (room.cache.capacity() > 2 * room.cache.size() + 16)
    room.cache.shrink_to_fit();
  if (IsListable(room))
    ListingChanged(room);
  // CloseRoom destroys the room, so nothing below may run for an empty one.
  if (room.members.empty()) {
    CloseRoom(room);
    return;
  }
  for (const auto& member : room.members)
    Send(member.client, PlayerLeft{actor});
  if (room.master == actor) {
    // Members are appended as they enter and erasing keeps their order, so the front one has been
    // in the room longest and has the lowest number.
    room.master = room.members.front().actor;
    for (const auto& member : room.members)
      Send(member.client, MasterSwitched{room.master});
  }
  // The dealer is told last, so the view it gets already lacks the leaver and names the new
  // master.
  if (room.dealer)
    room.dealer->MemberLeft(DealRoom(room), actor);
}

// Hands the master role to another member while the current master stays in the room. The first
// one in order of entry that `eligible` accepts gets it. Nothing changes if the client is not the
// master or nobody else is eligible.
void RoomCore::PassMaster(ClientId id, const std::function<bool(ClientId)>& eligible) {
  auto it = clients_.find(id);
  if (it == clients_.end() || !it->second.room)
    return;
  Room& room = *it->second.room;
  if (room.master != it->second.actor)
    return;
  for (const auto& member : room.members) {
    if (member.client == id || !eligible(member.client))
      continue;
    room.master = member.actor;
    for (const auto& m : room.members)
      Send(m.client, MasterSwitched{room.master});
    return;
  }
}

// Destroys the room, so no reference to it may be used afterwards. Members are not told, and a
// client's room pointer is not cleared, so the room must have no members: ExitRoom calls this once
// the last has gone, and the other callers pass remote rooms.
void RoomCore::CloseRoom(Room& room) {
  if (room.listed) {
    // The removal is recorded only if the room was listed; a room no lobby client was told about
    // can vanish unannounced. The entry is built now because the room will not exist at the next
    // flush.
    removedSinceFlush_.push_back({room.seq, ListEntry(room, true), room.remote});
    lobbyDirty_ = true;
  }
  if (room.remote)
    --remoteRooms_;
  // The name is read from the room itself, so the index entry has to go before the room does.
  byName_.erase(room.name);
  std::erase_if(rooms_, [&room](const std::unique_ptr<Room>& r) { return r.get() == &room; });
}

// The operation completes the sentence the client sees, as in "Not in a room: cannot leave a
// room."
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
  // The nickname belongs to the client, not to the room, so it can be set before joining and is
  // carried from room to room. The sender gets no echo.
  c.nickname = std::move(m.nickname);
  if (!c.room)
    return;
  for (const auto& member : c.room->members)
    if (member.client != id)
      Send(member.client, NicknameChanged{c.actor, c.nickname});
}

// Returns the reason why the options are over a limit, or nothing if they fit. OnCreateRoom uses
// it on the new room's options and OnSetProperties on the result a write would have, so both obey
// the same bounds.
std::optional<std::string> RoomCore::PropertyRefusal(const RoomOptions& options) const {
  // The listed keys are walked for every lobby list, so they are bounded like the properties.
  if (options.customProperties.Size() > limits_.maxRoomProperties ||
      options.lobbyProperties.size() > limits_.maxRoomProperties)
    return "Too many room properties.";
  const size_t bytes = PropertyBytes(options);
  if (bytes > limits_.maxPropertyBytes)
    return "Room properties would take " + std::to_string(bytes) + " bytes; the limit is " +
           std::to_string(limits_.maxPropertyBytes) + ".";
  const size_t listed = ListedBytes(options.customProperties, options.lobbyProperties);
  if (listed > limits_.maxListedBytes)
    return "Lobby-listed room properties would take " + std::to_string(listed) +
           " bytes; the limit is " + std::to_string(limits_.maxListedBytes) + ".";
  return std::nullopt;
}

std::optional<std::string> RoomCore::WriteRefusal(const Room& room, ActorNumber actor,
                                                  const std::string& key,
                                                  const WireScalar& value) const {
  // The rules are tried in order and the first that fits the key decides. Creation-only keys come
  // first and bind the master too.
  const bool master = room.master == actor;
  for (std::string_view fixed : kCreationOnlyKeys)
    if (key == fixed)
      return std::string("it is set when the room is created");
  if (key == kStartedKey) {
    // From a player who is not the master only a boolean false passes; true or a value of another
    // type is refused. The master may write any value.
    const bool* flag = std::get_if<bool>(&value);
    if (master || (flag && !*flag))
      return std::nullopt;
    return std::string("only the master client sets it; another player may only clear it");
  }
  if (const auto n = SeatKeyNumber(key)) {
    // The master gets no exception here: as player 2 it may not write Chips5.
    if (NamesActor(*n, actor))
      return std::nullopt;
    return "it belongs to another player than player " + std::to_string(actor);
  }
  if (master)
    return std::nullopt;
  return std::string("only the master client writes the room's own properties");
}

void RoomCore::OnSetProperties(ClientId id, Client& c, SetRoomPropertiesRequest& m) {
  if (!RequireRoom(id, c, "write room properties"))
    return;
  Room& room = *c.room;
  if (m.properties.Size() == 0)
    return;
  // A write is applied whole or not at all.
  for (const auto& [key, value] : m.properties.entries)
    if (auto why = WriteRefusal(room, c.actor, key, value)) {
      Refuse(id, "Room property " + key + " was not written: " + *why + ".");
      return;
    }
  // The write is tried on a copy, because the limits apply to the result: new values replace old
  // ones under the same key, so sizes cannot simply be added. If it is refused, the room is
  // untouched.
  RoomOptions next = room.options;
  bool listedKey = false;
  for (const auto& [key, value] : m.properties.entries) {
    next.customProperties.Set(key, value);
    listedKey = listedKey ||
                std::find(room.options.lobbyProperties.begin(), room.options.lobbyProperties.end(),
                          key) != room.options.lobbyProperties.end();
  }
  if (auto why = PropertyRefusal(next)) {
    Refuse(id, "Room properties were not written: " + *why);
    return;
  }
  room.options.customProperties = std::move(next.customProperties);
  // Lobby clients see only the listed keys, so a write to other keys causes no lobby traffic.
  if (listedKey && IsListable(room))
    ListingChanged(room);
  // Everyone, the writer included, learns of the write only from here, in the order the
  // service applied the writes, so the last write the service saw is what every device keeps.
  auto changed = std::make_shared<const WireDict>(std::move(m.properties));
  for (const auto& member : room.members)
    Send(member.client, RoomPropertiesChanged{changed, c.actor});
}

void RoomCore::OnRemoteCall(ClientId id, const Client& c, RemoteCallRequest& m) {
  if (!RequireRoom(id, c, "send a remote call"))
    return;
  // These checks come before the stamp below, which writes through m.call and needs it to be
  // present.
  if (!m.call || m.call->viewId <= 0 || m.call->name.empty() ||
      m.call->name.size() > limits_.maxNameLength) {
    Refuse(id, "Malformed remote call.");
    return;
  }
  Room& room = *c.room;
  // The stamp is the service's own knowledge, never the device's claim.
  m.call->senderActor = c.actor;
  m.call->senderIsMaster = room.master == c.actor;
  // From here on the call is const and shared by its receivers, so the stamp has to be complete
  // before this line.
  std::shared_ptr<const RemoteCall> call = std::move(m.call);
  switch (call->target) {
    case RpcTarget::All:  // the sender already ran it inside its send
    case RpcTarget::Others: {
      // The deliveries are counted locally and added once, which spares an atomic operation per
      // receiver.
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
      // The target is looked up among all members, so a player may address itself and then gets
      // the call back.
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
  // The id must lie in the sender's own range, which keeps two players from creating the same id.
  // Ids that are exact multiples of kViewIdsPerActor are refused even for the owner of that range.
  if (viewId <= 0 || ActorOfViewId(viewId) != c.actor || viewId % kViewIdsPerActor == 0) {
    RefuseCreation(id, viewId, "it is not in player " + std::to_string(c.actor) + "'s range");
    return;
  }
  // One pass over the cache finds a clash of ids and adds up what the player already has. Scene
  // events have no creation and are skipped.
  size_t owned = 0;
  size_t ownedBytes = 0;
  for (const auto& e : room.cache) {
    if (!e.creation)
      continue;
    if (e.creation->viewId == viewId) {
      RefuseCreation(id, viewId, "it is already in use");
      return;
    }
    if (e.creation->owner == c.actor) {
      ++owned;
      ownedBytes += e.bytes;
    }
  }
  if (owned >= limits_.maxCachedPerActor) {
    RefuseCreation(id, viewId,
                   "player " + std::to_string(c.actor) + " already has " +
                       std::to_string(limits_.maxCachedPerActor) + " networked objects");
    return;
  }
  // The owner is the service's own stamp, whatever the request held. ExitRoom uses it to remove a
  // leaver's objects and OnDestroyObject to decide who may destroy one.
  m.creation->owner = c.actor;
  const size_t bytes = RoomCodec::EncodedSize(*m.creation);
  if (ownedBytes + bytes > limits_.maxCachedBytesPerActor) {
    RefuseCreation(id, viewId,
                   "player " + std::to_string(c.actor) + "'s networked objects would take " +
                       std::to_string(ownedBytes + bytes) + " bytes; the limit is " +
                       std::to_string(limits_.maxCachedBytesPerActor));
    return;
  }
  if (room.cacheBytes + bytes > limits_.maxCachedBytesPerRoom) {
    RefuseCreation(id, viewId,
                   "the room's networked objects would take " +
                       std::to_string(room.cacheBytes + bytes) + " bytes; the limit is " +
                       std::to_string(limits_.maxCachedBytesPerRoom));
    return;
  }
  std::shared_ptr<const NetworkCreation> creation = std::move(m.creation);
  // Caching the creation lets EnterRoom replay it to later joiners. The size is stored with it so
  // that the same amount is subtracted when it goes.
  room.cache.push_back({creation, {}, bytes});
  room.cacheBytes += bytes;
  for (const auto& member : room.members)
    if (member.client != id)
      Send(member.client, ObjectCreated{creation});
}

// The requester gets an ObjectDestroyed besides the reason. An accepted creation is never echoed
// to its creator, so this message is how it learns that the id does not stand in the room.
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
  // The master may destroy other players' objects too, and any player its own.
  if (it->creation->owner != c.actor && room.master != c.actor) {
    Refuse(id, "Only the owner or the master client may destroy view " + std::to_string(m.viewId) +
                   ".");
    return;
  }
  // The bytes are subtracted before the erase, which invalidates the iterator.
  room.cacheBytes -= it->bytes;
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
  // Refuses a request that gives both or neither. Index 3 with no name compares true with false
  // and passes; index 3 with a name compares true with true, and index -1 without a name false
  // with false, so both are refused.
  if (byIndex == !m.scene.name.empty() || m.scene.name.size() > limits_.maxNameLength) {
    Refuse(id, "A scene is named by either a build index or a name.");
    return;
  }
  // Only the latest scene matters to a late joiner; it belongs to the room, not to the master
  // who loaded it, so it stays when that master leaves.
  std::erase_if(room.cache, [](const CachedEvent& e) { return !e.creation; });
  // A scene counts 0 bytes, so it takes nothing from the room's limit for objects, and erasing the
  // previous one above needs no correction of cacheBytes.
  room.cache.push_back({nullptr, m.scene, 0});
  for (const auto& member : room.members)
    if (member.client != id)
      Send(member.client, SceneLoadArrived{m.scene});
}

// ---- inspection ----

RoomCore::ClientState RoomCore::StateOf(ClientId id) const {
  auto it = clients_.find(id);
  // An unknown id reads as Disconnected, the same as a known client that has not connected.
  return it == clients_.end() ? ClientState::Disconnected : it->second.state;
}

std::string RoomCore::RoomOf(ClientId id) const {
  auto it = clients_.find(id);
  if (it == clients_.end() || !it->second.room || it->second.room->remote)
    return {};
  return it->second.room->name;
}

bool RoomCore::HasRoom(std::string_view name) const {
  const Room* room = FindRoomByName(name);
  return room && !room->remote;
}

// Adds, updates or removes the lobby entry of a room held by another service. An entry with an
// unusable name is ignored, and so is the removal of a room that is not known.
void RoomCore::SetRemoteRoom(RoomInfo entry) {
  if (entry.name.empty() || entry.name.size() > limits_.maxNameLength)
    return;
  Room* room = FindRoomByName(entry.name);
  if (room && !room->remote)
    return;  // held here: this service's own entry is the one that counts
  if (entry.removed) {
    if (room)
      CloseRoom(*room);
    return;
  }
  if (!room) {
    auto made = std::make_unique<Room>();
    made->name = entry.name;
    made->remote = true;
    // A remote room takes its place in the same sequence as local ones, so the paging in SendPages
    // works for both.
    made->seq = nextSeq_++;
    room = made.get();
    rooms_.push_back(std::move(made));
    byName_.emplace(room->name, room);
    ++remoteRooms_;
  }
  // The entry is moved last, since its name was still needed to find or create the room.
  room->remoteEntry = std::move(entry);
  ListingChanged(*room);
}

// Gives the full set of entries whose later changes the sink gets through ListingsChanged.
std::vector<RoomInfo> RoomCore::LocalListings() const {
  std::vector<RoomInfo> out;
  for (const auto& room : rooms_)
    if (!room->remote && IsListable(*room))
      out.push_back(ListEntry(*room, false));
  return out;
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
  // 0 stands both for an unknown room and for one that has no master, such as a room nobody has
  // entered.
  return room ? room->master : 0;
}

size_t RoomCore::CachedEventCount(std::string_view name) const {
  const Room* room = FindRoomByName(name);
  return room ? room->cache.size() : 0;
}

size_t RoomCore::CachedBytes(std::string_view name) const {
  const Room* room = FindRoomByName(name);
  return room ? room->cacheBytes : 0;
}

size_t RoomCore::CachedBytes() const {
  size_t n = 0;
  for (const auto& room : rooms_)
    n += room->cacheBytes;
  return n;
}

std::vector<ClientId> RoomCore::ClientsIn(std::string_view room) const {
  std::vector<ClientId> out;
  if (const Room* r = FindRoomByName(room))
    for (const auto& m : r->members)
      out.push_back(m.client);
  return out;
}

std::vector<std::string> RoomCore::RoomNames() const {
  std::vector<std::string> out;
  out.reserve(rooms_.size());
  for (const auto& r : rooms_)
    if (!r->remote)
      out.push_back(r->name);
  return out;
}

// False for a client outside the lobby and for one whose list or pages are not finished.
bool RoomCore::HasWholeList(ClientId id) const {
  auto it = clients_.find(id);
  return it != clients_.end() && it->second.state == ClientState::InLobby &&
         !it->second.needsRoomList;
}

}  // namespace platform::net

namespace platform::net {

// ---- private tables ----

bool RoomCore::IsPrivate(const RoomOptions& options) {
  const WireScalar* flag = options.customProperties.Find(kPrivateRoomKey);
  // Only a boolean true makes a table private. A missing key, false or a value of another type
  // leaves the room an ordinary one.
  return flag && std::holds_alternative<bool>(*flag) && std::get<bool>(*flag);
}

// Builds the dealer's view of the room anew for each call, so that it shows the present members,
// their abilities and the master. The dealer's messages go out through Send and are counted like
// the rest.
PrivateDealer::Room RoomCore::DealRoom(Room& room) {
  room.dealMembers.clear();
  for (const auto& member : room.members) {
    const auto client = clients_.find(member.client);
    room.dealMembers.push_back(
        {member.actor, member.client, client != clients_.end() && client->second.handProofs});
  }
  return PrivateDealer::Room{room.name, room.dealMembers, room.master,
                             [this](uint32_t to, ServiceMessage m) { Send(to, std::move(m)); }};
}

// One template serves the five deal messages. Each dealer call returns a reason if it refuses, and
// that goes back to the sender alone.
template <class M>
void RoomCore::OnPrivateDeal(ClientId id, Client& c, M& m) {
  if (!RequireRoom(id, c, "take part in a private deal"))
    return;
  Room& room = *c.room;
  if (!room.dealer) {
    Refuse(id, "Room " + room.name + " is not a private table: its host deals.");
    return;
  }
  const PrivateDealer::Room view = DealRoom(room);
  std::optional<std::string> why;
  // Start is given the time of the latest timed FlushLobby, because messages carry no clock of
  // their own. Its precision is therefore that of the flushes.
  if constexpr (std::is_same_v<M, PrivateDealStart>)
    why = room.dealer->Start(view, c.actor, m, now_);
  else if constexpr (std::is_same_v<M, PrivateDealSeed>)
    why = room.dealer->Seed(view, c.actor, m);
  else if constexpr (std::is_same_v<M, PrivateDealCompare>)
    why = room.dealer->Compare(view, c.actor, m);
  else if constexpr (std::is_same_v<M, PrivateDealFinish>)
    why = room.dealer->Finish(view, c.actor, m);
  else
    why = c.handProofs ? room.dealer->Proof(view, c.actor, m)
                       : std::optional<std::string>("This device's protocol shows no hands.");
  if (why)
    Refuse(id, *why);
}

void RoomCore::TickDeals(double now) {
  // The time is stored even when no deal is collecting, so that one started before the next tick
  // has a recent time to begin from.
  now_ = now;
  // The loop walks rooms_ itself, so nothing reached from Tick may add or close a room.
  for (const auto& room : rooms_)
    if (room->dealer && room->dealer->Collecting())
      room->dealer->Tick(DealRoom(*room), now);
}

// Gives nullptr for an unknown room as well as for one that is not private. The room keeps
// ownership, so the pointer must not be used after the room closes.
PrivateDealer* RoomCore::DealerOf(std::string_view room) const {
  Room* r = FindRoomByName(room);
  return r ? r->dealer.get() : nullptr;
}

}  // namespace platform::net
