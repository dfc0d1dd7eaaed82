#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/net/RoomCodec.h"
#include "platform/net/RoomCore.h"

namespace platform::net {
namespace {

class Recorder : public RoomCoreSink {
 public:
  void Deliver(ClientId to, ServiceMessage message) override {
    log.push_back({to, std::move(message)});
  }
  void Report(const std::string& what) override { reports.push_back(what); }
  size_t Backlog(ClientId) override { return backlog; }
  void ListingsChanged(const std::vector<RoomInfo>& entries) override {
    listings.insert(listings.end(), entries.begin(), entries.end());
  }
  std::vector<RoomInfo> listings;  // every own entry handed on, in order
  std::vector<std::string> reports;
  size_t backlog = 0;
  struct Entry {
    ClientId to;
    ServiceMessage message;
  };
  std::vector<Entry> log;
};

// A core with a few connected clients and helpers to read what each one was sent.
class RoomCoreTest : public ::testing::Test {
 protected:
  RoomCoreTest() : core(sink) {}

  ClientId Connect(RoomCore& on, LobbyForm form = LobbyForm::Changes) {
    const ClientId id = ++lastId;
    on.AddClient(id, form);
    on.Handle(id, ConnectRequest{});
    return id;
  }
  ClientId Connect(LobbyForm form = LobbyForm::Changes) { return Connect(core, form); }
  ClientId InLobby(RoomCore& on, LobbyForm form = LobbyForm::Changes) {
    const ClientId id = Connect(on, form);
    on.Handle(id, JoinLobbyRequest{});
    return id;
  }
  ClientId InLobby(LobbyForm form = LobbyForm::Changes) { return InLobby(core, form); }
  static RoomOptions TableOptions(const std::string& money = "100", int32_t maxPlayers = 6) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.customProperties.Set("Money", money);
    o.customProperties.Set("Scene", std::string("Game"));
    o.customProperties.Set("GameStarted", false);
    o.lobbyProperties = {"Money", "Scene", "GameStarted"};
    return o;
  }
  void Create(ClientId id, const std::string& name, RoomOptions options = TableOptions()) {
    core.Handle(id, CreateRoomRequest{name, std::move(options)});
  }
  void Join(ClientId id, const std::string& name) { core.Handle(id, JoinRoomRequest{name}); }
  std::shared_ptr<RemoteCall> Call(ViewId view, const std::string& name, RpcTarget target,
                                   ActorNumber targetActor = 0) {
    auto c = std::make_shared<RemoteCall>();
    c->viewId = view;
    c->name = name;
    c->target = target;
    c->targetActor = targetActor;
    return c;
  }
  void Create(ClientId id, ViewId view, const std::string& templ) {
    auto c = std::make_shared<NetworkCreation>();
    c->viewId = view;
    c->templateName = templ;
    core.Handle(id, CreateObjectRequest{c});
  }

  template <class T>
  std::vector<T> Sent(ClientId to) const {
    std::vector<T> out;
    for (const auto& e : sink.log)
      if (e.to == to)
        if (const T* m = std::get_if<T>(&e.message))
          out.push_back(*m);
    return out;
  }
  // Message type names sent to `to`, in order.
  std::vector<std::string> Names(ClientId to) const {
    std::vector<std::string> out;
    for (const auto& e : sink.log)
      if (e.to == to)
        out.push_back(MessageName(e.message));
    return out;
  }
  void Clear() { sink.log.clear(); }

  Recorder sink;
  RoomCore core;
  ClientId lastId = 0;
};

using State = RoomCore::ClientState;
using Texts = std::vector<std::string>;

TEST_F(RoomCoreTest, ConnectionStatesAndWhatEachAllows) {
  core.AddClient(1);
  core.Handle(1, JoinLobbyRequest{});
  EXPECT_EQ(Sent<RequestRefused>(1).size(), 1u);  // not connected yet
  EXPECT_EQ(core.StateOf(1), State::Disconnected);

  core.Handle(1, ConnectRequest{});
  EXPECT_EQ(core.StateOf(1), State::ConnectedToMaster);
  core.Handle(1, JoinLobbyRequest{});
  EXPECT_EQ(core.StateOf(1), State::InLobby);
  Create(1, "MyRoom 1");
  EXPECT_EQ(core.StateOf(1), State::InRoom);
  core.Handle(1, JoinLobbyRequest{});  // refused while in a room
  core.Handle(1, LeaveRoomRequest{});
  EXPECT_EQ(core.StateOf(1), State::ConnectedToMaster);  // back on the master, not the lobby
  core.Handle(1, DisconnectRequest{});
  EXPECT_EQ(core.StateOf(1), State::Disconnected);
  core.FlushLobby();

  EXPECT_EQ(Names(1), (Texts{"RequestRefused", "ConnectedToMaster", "JoinedLobby", "CreatedRoom",
                             "JoinedRoom", "RequestRefused", "LeftRoom", "ConnectedToMaster",
                             "Disconnected"}));
}

TEST_F(RoomCoreTest, CreateAndJoinRefusals) {
  const ClientId a = InLobby(), b = InLobby(), c = InLobby();
  Create(a, "MyRoom 5", TableOptions("100", 2));
  Create(b, "MyRoom 5");
  ASSERT_EQ(Sent<CreateRoomFailed>(b).size(), 1u);
  EXPECT_EQ(Sent<CreateRoomFailed>(b)[0].message, "A room named MyRoom 5 already exists.");
  EXPECT_EQ(core.StateOf(b), State::InLobby);

  Join(b, "MyRoom 5");
  Join(c, "MyRoom 5");  // two players is the maximum
  Join(c, "MyRoom 404");
  RoomOptions closed = TableOptions();
  closed.isOpen = false;
  const ClientId d = InLobby();
  Create(d, "Closed", closed);
  Join(c, "Closed");
  Create(c, "");
  Create(c, "Negative", TableOptions("1", -1));

  std::vector<std::string> joinFailures, createFailures;
  for (const auto& f : Sent<JoinRoomFailed>(c))
    joinFailures.push_back(f.message);
  for (const auto& f : Sent<CreateRoomFailed>(c))
    createFailures.push_back(f.message);
  EXPECT_EQ(joinFailures, (Texts{"Room MyRoom 5 is full.", "Room MyRoom 404 does not exist.",
                                 "Room Closed is closed."}));
  EXPECT_EQ(createFailures.size(), 2u);
  EXPECT_EQ(core.StateOf(c), State::InLobby);
  EXPECT_EQ(core.ActorsIn("MyRoom 5"), (std::vector<ActorNumber>{1, 2}));
}

TEST_F(RoomCoreTest, ActorNumbersAreNeverReusedAndTheLowestPresentIsMaster) {
  const ClientId a = Connect(), b = Connect(), c = Connect();
  Create(a, "R");
  Join(b, "R");
  Join(c, "R");
  EXPECT_EQ(Sent<JoinedRoom>(c)[0].localActor, 3);
  EXPECT_EQ(Sent<JoinedRoom>(c)[0].masterActor, 1);
  EXPECT_EQ(Sent<JoinedRoom>(c)[0].players.size(), 3u);

  Clear();
  core.Handle(a, LeaveRoomRequest{});  // the master leaves: actor 2 takes over
  for (ClientId id : {b, c}) {
    EXPECT_EQ(Names(id), (Texts{"PlayerLeft", "MasterSwitched"}));
    EXPECT_EQ(Sent<MasterSwitched>(id)[0].newMaster, 2);
  }
  Join(a, "R");  // a comes back as a new player with a new number
  EXPECT_EQ(Sent<JoinedRoom>(a)[0].localActor, 4);
  EXPECT_EQ(core.MasterOf("R"), 2);

  Clear();
  core.Handle(c, LeaveRoomRequest{});  // not the master: no switch
  EXPECT_EQ(Names(b), (Texts{"PlayerLeft"}));
  core.RemoveClient(b);  // a dropped connection leaves like a LeaveRoom
  EXPECT_EQ(Sent<MasterSwitched>(a).back().newMaster, 4);
  core.RemoveClient(a);
  EXPECT_FALSE(core.HasRoom("R"));  // empty rooms close
}

TEST_F(RoomCoreTest, PropertyWritesReachEveryoneAndTheLaterWriteWins) {
  const ClientId a = Connect(), b = Connect();
  Create(a, "R");
  Join(b, "R");
  Clear();
  WireDict first, second;
  first.Set("GameStarted", true);
  second.Set("GameStarted", false);
  core.Handle(a, SetRoomPropertiesRequest{first});
  core.Handle(b, SetRoomPropertiesRequest{second});
  for (ClientId id : {a, b}) {  // the writer hears its own write too, in the service's order
    const auto changes = Sent<RoomPropertiesChanged>(id);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].writer, 1);
    EXPECT_EQ(*changes[1].changed->Find("GameStarted"), WireScalar(false));
  }
  const ClientId late = Connect();
  Join(late, "R");
  const WireDict props = Sent<JoinedRoom>(late)[0].options.customProperties;
  EXPECT_EQ(*props.Find("GameStarted"), WireScalar(false));
  EXPECT_EQ(*props.Find("Money"), WireScalar(std::string("100")));
}

TEST_F(RoomCoreTest, OlderDevicesGetOneWholeListPerBurstOfChanges) {
  const ClientId watcher = InLobby(LobbyForm::WholeList);
  core.FlushLobby();  // a newcomer gets a list even when there are no rooms
  ASSERT_EQ(Sent<RoomListUpdate>(watcher).size(), 1u);
  EXPECT_TRUE(Sent<RoomListUpdate>(watcher)[0].rooms->empty());

  const ClientId a = InLobby(LobbyForm::WholeList), b = InLobby(LobbyForm::WholeList);
  Create(a, "MyRoom 500", TableOptions("500"));
  Join(b, "MyRoom 500");
  WireDict started;
  started.Set("GameStarted", true);
  core.Handle(a, SetRoomPropertiesRequest{started});
  core.FlushLobby();
  core.FlushLobby();  // nothing changed since: nothing sent

  const auto lists = Sent<RoomListUpdate>(watcher);
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[1].rooms->size(), 1u);
  const RoomInfo& entry = (*lists[1].rooms)[0];
  EXPECT_EQ(entry.name, "MyRoom 500");
  EXPECT_EQ(entry.playerCount, 2);
  EXPECT_EQ(entry.maxPlayers, 6);
  EXPECT_FALSE(entry.removed);
  // The stake is listed as text, in the listed order.
  EXPECT_EQ(*entry.properties.Find("Money"), WireScalar(std::string("500")));
  ASSERT_EQ(entry.properties.entries.size(), 3u);
  EXPECT_EQ(entry.properties.entries[0].first, "Money");
  EXPECT_EQ(*entry.properties.Find("GameStarted"), WireScalar(true));

  // A closed room is listed once as removed, then no more. It carries no stake, so a browser
  // matching on "Money" skips it instead of trying to join a room that has gone.
  core.Handle(a, LeaveRoomRequest{});
  core.Handle(b, LeaveRoomRequest{});
  core.FlushLobby();
  const auto after = Sent<RoomListUpdate>(watcher);
  ASSERT_EQ(after.size(), 3u);
  ASSERT_EQ(after[2].rooms->size(), 1u);
  EXPECT_EQ((*after[2].rooms)[0].name, "MyRoom 500");
  EXPECT_TRUE((*after[2].rooms)[0].removed);
  EXPECT_EQ((*after[2].rooms)[0].properties.Find("Money"), nullptr);
  Create(a, "Other");
  core.FlushLobby();
  const auto last = *Sent<RoomListUpdate>(watcher).back().rooms;
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].name, "Other");
  EXPECT_FALSE(last[0].removed);
  // a entered a room before any flush, and players in rooms are not lobby members.
  EXPECT_TRUE(Sent<RoomListUpdate>(a).empty());
}

TEST_F(RoomCoreTest, RemoteCallsFanOutWithTheServicesOwnStamp) {
  const ClientId a = Connect(), b = Connect(), c = Connect();
  Create(a, "R");
  Join(b, "R");
  Join(c, "R");
  Clear();

  struct Case {
    RpcTarget target;
    ActorNumber targetActor;
    std::vector<ClientId> receivers;
  };
  const Case cases[] = {
      {RpcTarget::All, 0, {a, c}},  // the sender ran "all" itself
      {RpcTarget::Others, 0, {a, c}},
      {RpcTarget::Player, 3, {c}},
      {RpcTarget::Player, 2, {b}},  // a client may still address itself through the service
  };
  for (const auto& tc : cases) {
    Clear();
    auto call = Call(1002, "Fold", tc.target, tc.targetActor);
    call->senderActor = 1;  // lies about who it is
    call->senderIsMaster = true;
    core.Handle(b, RemoteCallRequest{call});
    for (ClientId id : {a, b, c}) {
      const auto got = Sent<RemoteCallArrived>(id);
      const bool expected =
          std::find(tc.receivers.begin(), tc.receivers.end(), id) != tc.receivers.end();
      ASSERT_EQ(got.size(), expected ? 1u : 0u) << "client " << id;
      if (expected) {
        EXPECT_EQ(got[0].call->senderActor, 2);
        EXPECT_FALSE(got[0].call->senderIsMaster);
      }
    }
  }
  Clear();
  core.Handle(b, RemoteCallRequest{Call(1002, "Fold", RpcTarget::Player, 9)});
  core.Handle(b, RemoteCallRequest{Call(0, "Fold", RpcTarget::All)});
  core.Handle(b, RemoteCallRequest{Call(1002, "", RpcTarget::All)});
  EXPECT_EQ(Sent<RequestRefused>(b).size(), 3u);
  EXPECT_TRUE(Sent<RemoteCallArrived>(a).empty());

  core.Handle(a, RemoteCallRequest{Call(5, "StartGameRPC", RpcTarget::Others)});
  EXPECT_TRUE(Sent<RemoteCallArrived>(b)[0].call->senderIsMaster);
}

TEST_F(RoomCoreTest, LateJoinersGetTheSceneAndLiveObjectsInOrder) {
  const ClientId a = Connect(), b = Connect();
  Create(a, "R");
  core.Handle(a, LoadSceneRequest{{"Game"}});
  Create(a, 1001, "PlayerManager");
  Create(a, 1002, "PlayerController 1");
  Join(b, "R");
  Create(b, 2001, "PlayerManager");
  Create(b, 2002, "PlayerController 1");
  core.Handle(b, DestroyObjectRequest{2001});
  EXPECT_EQ(Sent<ObjectDestroyed>(a).size(), 1u);

  // b's remaining seat and a's objects are all replayed, after the scene.
  const ClientId c = Connect();
  Join(c, "R");
  EXPECT_EQ(Names(c), (Texts{"ConnectedToMaster", "JoinedRoom", "SceneLoadArrived", "ObjectCreated",
                             "ObjectCreated", "ObjectCreated"}));
  const auto created = Sent<ObjectCreated>(c);
  EXPECT_EQ(created[0].creation->viewId, 1001);
  EXPECT_EQ(created[2].creation->viewId, 2002);
  EXPECT_EQ(created[2].creation->owner, 2);

  // The master leaves: its objects go, the room's scene stays.
  core.Handle(a, LeaveRoomRequest{});
  const ClientId d = Connect();
  Join(d, "R");
  EXPECT_EQ(Names(d),
            (Texts{"ConnectedToMaster", "JoinedRoom", "SceneLoadArrived", "ObjectCreated"}));
  EXPECT_EQ(Sent<ObjectCreated>(d)[0].creation->viewId, 2002);

  // Only the latest scene is kept, and only the master may load one.
  core.Handle(c, LoadSceneRequest{{"MainMenu"}});
  EXPECT_EQ(Sent<RequestRefused>(c).size(), 1u);
  core.Handle(b, LoadSceneRequest{{"Other", 4}});  // both a name and an index
  EXPECT_EQ(Sent<RequestRefused>(b).size(), 1u);
  core.Handle(b, LoadSceneRequest{{"", 4}});
  EXPECT_EQ(Sent<SceneLoadArrived>(c).back().scene.buildIndex, 4);
  EXPECT_EQ(core.CachedEventCount("R"), 2u);
}

TEST_F(RoomCoreTest, CreationsMustUseTheCreatorsOwnFreeViewIds) {
  const ClientId a = Connect(), b = Connect();
  Create(a, "R");
  Join(b, "R");
  Clear();
  Create(b, 2001, "Seat");  // ok
  Create(b, 2001, "Seat");  // in use
  Create(b, 1001, "Seat");  // actor 1's range
  Create(b, 2000, "Seat");  // not a creation id
  Create(b, 5, "Seat");     // a scene object's id
  Create(b, 2002, "");      // no template
  EXPECT_EQ(Sent<RequestRefused>(b).size(), 5u);
  ASSERT_EQ(Sent<ObjectCreated>(a).size(), 1u);
  EXPECT_EQ(Sent<ObjectCreated>(a)[0].creation->owner, 2);

  // Only the owner or the master may destroy.
  const ClientId c = Connect();
  Join(c, "R");
  core.Handle(c, DestroyObjectRequest{2001});
  EXPECT_EQ(Sent<RequestRefused>(c).size(), 1u);
  core.Handle(a, DestroyObjectRequest{2001});
  EXPECT_EQ(Sent<ObjectDestroyed>(c).size(), 1u);
  core.Handle(a, DestroyObjectRequest{2001});
  EXPECT_EQ(Sent<RequestRefused>(a).size(), 1u);
}

TEST_F(RoomCoreTest, LimitsBoundWhatOneClientCanMakeTheServiceHold) {
  RoomCoreLimits limits;
  limits.maxRoomProperties = 3;
  limits.maxCachedPerActor = 2;
  limits.maxNameLength = 8;
  RoomCore small(sink, limits);
  small.AddClient(1);
  small.Handle(1, ConnectRequest{});
  small.Handle(1, CreateRoomRequest{"TooLongName", {}});
  RoomOptions manyListed;
  manyListed.lobbyProperties.assign(4, "Money");
  small.Handle(1, CreateRoomRequest{"Listed", manyListed});
  small.Handle(1, CreateRoomRequest{"R", TableOptions()});
  WireDict extra;
  extra.Set("Fourth", 1);
  small.Handle(1, SetRoomPropertiesRequest{extra});
  for (ViewId v : {1001, 1002, 1003}) {
    auto c = std::make_shared<NetworkCreation>();
    c->viewId = v;
    c->templateName = "T";
    small.Handle(1, CreateObjectRequest{c});
  }
  EXPECT_EQ(Sent<CreateRoomFailed>(1).size(), 2u);
  EXPECT_FALSE(small.HasRoom("Listed"));
  EXPECT_EQ(Sent<RequestRefused>(1).size(), 2u);
  EXPECT_EQ(small.CachedEventCount("R"), 2u);
}

// What a device of this build makes of the parts: the entries by name, in list order.
std::vector<RoomInfo> Merge(const std::vector<RoomListChanges>& parts) {
  std::vector<RoomInfo> list;
  for (const auto& part : parts) {
    if (part.reset)
      list.clear();
    for (const auto& entry : *part.rooms) {
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const RoomInfo& e) { return e.name == entry.name; });
      if (entry.removed) {
        if (it != list.end())
          list.erase(it);
      } else if (it != list.end()) {
        *it = entry;
      } else {
        list.push_back(entry);
      }
    }
  }
  return list;
}

TEST_F(RoomCoreTest, ANewcomerGetsTheListInPagesAndEveryChangeMadeMeanwhile) {
  RoomCoreLimits limits;
  limits.lobbyPageBytes = 200;      // a few entries a page
  limits.lobbyBytesPerFlush = 400;  // two pages a flush
  RoomCore paged(sink, limits);
  std::vector<ClientId> hosts;
  for (int i = 0; i < 30; ++i) {
    hosts.push_back(Connect(paged));
    paged.Handle(hosts.back(), CreateRoomRequest{"MyRoom " + std::to_string(i), TableOptions()});
  }
  paged.FlushLobby();
  const ClientId newcomer = InLobby(paged);
  paged.FlushLobby(100.0);
  ASSERT_FALSE(paged.HasWholeList(newcomer));
  // While its link still holds what it was sent, no more pages.
  const size_t sent = Sent<RoomListChanges>(newcomer).size();
  sink.backlog = limits.lobbyBytesPerFlush;
  paged.FlushLobby(100.5);
  EXPECT_EQ(Sent<RoomListChanges>(newcomer).size(), sent);
  sink.backlog = 0;
  // Between pages: a room already sent changes, one already sent closes, one not sent yet
  // closes, and a new room opens.
  const ClientId joiner = Connect(paged);
  paged.Handle(joiner, JoinRoomRequest{"MyRoom 1"});
  paged.Handle(hosts[0], LeaveRoomRequest{});
  paged.Handle(hosts[28], LeaveRoomRequest{});
  paged.Handle(hosts[28], CreateRoomRequest{"MyRoom new", TableOptions("500")});
  for (int flush = 0; flush < 20 && !paged.HasWholeList(newcomer); ++flush)
    paged.FlushLobby(100.0 + flush);
  ASSERT_TRUE(paged.HasWholeList(newcomer));

  const auto parts = Sent<RoomListChanges>(newcomer);
  ASSERT_GT(parts.size(), 4u);
  EXPECT_TRUE(parts.front().reset);
  EXPECT_TRUE(parts.back().complete);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    EXPECT_FALSE(parts[i].complete) << i;
    EXPECT_EQ(parts[i].reset, i == 0) << i;
  }
  for (const auto& part : parts) {
    size_t bytes = 0;
    for (const auto& e : *part.rooms)
      bytes += RoomCodec::EncodedSize(e);
    EXPECT_LE(bytes, limits.lobbyPageBytes);
  }
  // The same list an older device is handed whole.
  const ClientId old = InLobby(paged, LobbyForm::WholeList);
  paged.FlushLobby(200.0);
  const auto whole = *Sent<RoomListUpdate>(old).back().rooms;
  const auto merged = Merge(parts);
  EXPECT_EQ(merged, whole);
  ASSERT_EQ(merged.size(), 29u);
  EXPECT_EQ(merged[0].name, "MyRoom 1");
  EXPECT_EQ(merged[0].playerCount, 2);
  EXPECT_EQ(merged.back().name, "MyRoom new");

  // Once whole, it gets changes only, from then on.
  Clear();
  paged.Handle(joiner, LeaveRoomRequest{});
  paged.FlushLobby(300.0);
  const auto change = Sent<RoomListChanges>(newcomer);
  ASSERT_EQ(change.size(), 1u);
  EXPECT_TRUE(change[0].complete);
  EXPECT_FALSE(change[0].reset);
  ASSERT_EQ(change[0].rooms->size(), 1u);
  EXPECT_EQ((*change[0].rooms)[0].playerCount, 1);
}

TEST_F(RoomCoreTest, LobbyChangesAreHeldForTheIntervalAndSentOnceEach) {
  const ClientId watcher = InLobby();
  const ClientId a = Connect();
  core.FlushLobby(0.0);
  Create(a, "R", TableOptions("100", 0));
  core.FlushLobby(10.0);  // after a quiet spell, at once
  ASSERT_EQ(Sent<RoomListChanges>(watcher).size(), 2u);
  for (int i = 0; i < 50; ++i) {
    const ClientId b = Connect();
    Join(b, "R");
    core.FlushLobby(10.0 + 0.001 * i);  // inside the interval: held
  }
  ASSERT_EQ(Sent<RoomListChanges>(watcher).size(), 2u);
  core.FlushLobby(10.3);
  const auto parts = Sent<RoomListChanges>(watcher);
  ASSERT_EQ(parts.size(), 3u);
  ASSERT_EQ(parts[2].rooms->size(), 1u);  // the room once, as it is now
  EXPECT_EQ((*parts[2].rooms)[0].playerCount, 51);
  core.FlushLobby(11.0);
  EXPECT_EQ(Sent<RoomListChanges>(watcher).size(), 3u);  // nothing new, nothing sent
}

TEST_F(RoomCoreTest, AnOlderDevicesListIsCutToFitAndTheOperatorIsTold) {
  RoomCoreLimits limits;
  limits.maxMessageBytes = 400;
  RoomCore small(sink, limits);
  for (int i = 0; i < 20; ++i) {
    const ClientId host = Connect(small);
    small.Handle(host, CreateRoomRequest{"MyRoom " + std::to_string(i),
                                         TableOptions("100", i % 2 == 0 ? 1 : 6)});
  }
  const ClientId old = InLobby(small, LobbyForm::WholeList);
  small.FlushLobby();
  const auto lists = Sent<RoomListUpdate>(old);
  ASSERT_EQ(lists.size(), 1u);
  const auto& list = *lists[0].rooms;
  ASSERT_FALSE(list.empty());
  EXPECT_LT(list.size(), 10u);
  EXPECT_LE(RoomCodec::EncodedSize(ServiceMessage{lists[0]}), limits.maxMessageBytes);
  for (const auto& entry : list)  // the full rooms (of one seat, taken) went first
    EXPECT_LT(entry.playerCount, entry.maxPlayers) << entry.name;
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_NE(sink.reports[0].find("cut to " + std::to_string(list.size()) + " of 20 rooms"),
            std::string::npos)
      << sink.reports[0];
}

// Who may write which room property: the table's own writes all pass, nothing else does.
TEST_F(RoomCoreTest, PropertyWritesAreRefusedToWhoeverTheKeyIsNotFor) {
  const ClientId host = Connect(), guest = Connect();
  Create(host, "R");
  Join(guest, "R");  // actor 2; its seat is view 2001
  struct Case {
    ClientId writer;
    std::string key;
    WireScalar value;
    bool allowed;
  };
  const Case cases[] = {
      {host, "GameStarted", true, true},
      {host, "GameStarted", false, true},
      {guest, "GameStarted", false, true},  // a device that finds too few seats clears it
      {guest, "GameStarted", true, false},
      {host, "Money", std::string("1000000"), false},  // what the table is, fixed at creation
      {guest, "Money", std::string("1000000"), false},
      {host, "Scene", std::string("Other"), false},
      {guest, "Chips2", std::string("2001:500"), true},  // its own seat's chips
      {guest, "Chips2001", std::string("2001:500"), true},
      {host, "Chips1", std::string("1001:500"), true},
      {guest, "Chips1", std::string("1001:1000000"), false},  // another seat's
      {host, "Chips2", std::string("2001:0"), false},         // the master's neither
      {guest, "Chips1001", std::string("1001:0"), false},
      {guest, "Chips", std::string("1"), false},
      {host, "Pot", int32_t{50}, true},  // the room's own keys are the master's
      {guest, "Pot", int32_t{50}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " by " + std::to_string(c.writer));
    Clear();
    WireDict write;
    write.Set(c.key, c.value);
    core.Handle(c.writer, SetRoomPropertiesRequest{write});
    EXPECT_EQ(Sent<RoomPropertiesChanged>(host).size(), c.allowed ? 1u : 0u);
    const auto refused = Sent<RequestRefused>(c.writer);
    ASSERT_EQ(refused.size(), c.allowed ? 0u : 1u);
    if (!c.allowed) {
      EXPECT_EQ(refused[0].message.rfind("Room property " + c.key + " was not written: ", 0), 0u)
          << refused[0].message;
    }
  }
  // A write holding one key it may not write is refused whole.
  Clear();
  WireDict mixed;
  mixed.Set("Chips2", std::string("2001:1"));
  mixed.Set("Chips1", std::string("1001:1"));
  core.Handle(guest, SetRoomPropertiesRequest{mixed});
  EXPECT_TRUE(Sent<RoomPropertiesChanged>(host).empty());
  EXPECT_EQ(Sent<RequestRefused>(guest).size(), 1u);
}

// Players come and go at a table for hours: each one's chips key goes when it leaves, so the
// hundredth newcomer can still write its own. (Keeping them, the room refused new keys once 64
// had piled up.)
TEST_F(RoomCoreTest, ALeaversOwnKeysGoWithItSoNewcomersCanStillWriteTheirs) {
  const ClientId host = Connect();
  Create(host, "R");
  for (int i = 0; i < 100; ++i) {
    const ClientId guest = Connect();
    Join(guest, "R");
    const std::string actor = std::to_string(i + 2);
    WireDict chips;
    chips.Set("Chips" + actor, actor + "001:500");
    Clear();
    core.Handle(guest, SetRoomPropertiesRequest{chips});
    ASSERT_TRUE(Sent<RequestRefused>(guest).empty()) << "player " << actor;
    ASSERT_EQ(Sent<RoomPropertiesChanged>(host).size(), 1u) << "player " << actor;
    core.Handle(guest, LeaveRoomRequest{});
  }
  // The host's own key and the room's keys stay.
  WireDict mine;
  mine.Set("Chips1", std::string("1001:500"));
  core.Handle(host, SetRoomPropertiesRequest{mine});
  const ClientId late = Connect();
  Clear();
  Join(late, "R");
  const auto joined = Sent<JoinedRoom>(late);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_NE(joined[0].options.customProperties.Find("Chips1"), nullptr);
  EXPECT_EQ(joined[0].options.customProperties.Find("Chips50"), nullptr);
}

TEST_F(RoomCoreTest, RoomPropertiesAreCappedInBytesAndJoinersStillGetTheirRoom) {
  const ClientId host = Connect();
  Create(host, "R");
  const std::string big(kMaxRoomPropertyBytes / 2 + 100, 'x');
  WireDict first, second;
  first.Set("Pad1", big);
  second.Set("Pad2", big);
  core.Handle(host, SetRoomPropertiesRequest{first});
  EXPECT_TRUE(Sent<RequestRefused>(host).empty());
  core.Handle(host, SetRoomPropertiesRequest{second});
  const auto refused = Sent<RequestRefused>(host);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].message.find("the limit is " + std::to_string(kMaxRoomPropertyBytes)),
            std::string::npos)
      << refused[0].message;
  // Rewriting a key in place counts its new size, not both.
  first.Set("Pad1", std::string(big.size() + 10, 'y'));
  core.Handle(host, SetRoomPropertiesRequest{first});
  EXPECT_EQ(Sent<RequestRefused>(host).size(), 1u);

  const ClientId joiner = Connect();
  Join(joiner, "R");
  const auto joined = Sent<JoinedRoom>(joiner);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].options.customProperties.Find("Pad2"), nullptr);
  EXPECT_LE(RoomCodec::EncodedSize(ServiceMessage{joined[0]}), kMaxRoomMessageBytes);

  // Listed properties have their own, smaller, cap; so do the properties a room starts with.
  RoomOptions padded = TableOptions();
  padded.customProperties.Set("Money", std::string(kMaxListedPropertyBytes, '1'));
  const ClientId creator = Connect();
  Create(creator, "Padded", padded);
  EXPECT_FALSE(core.HasRoom("Padded"));
  ASSERT_EQ(Sent<CreateRoomFailed>(creator).size(), 1u);
  EXPECT_NE(Sent<CreateRoomFailed>(creator)[0].message.find("Lobby-listed"), std::string::npos);
}

TEST_F(RoomCoreTest, TheObjectCacheIsCappedInBytesAndGivenBackWhenItsOwnersLeave) {
  const ClientId host = Connect();
  Create(host, "R", TableOptions("100", 0));
  auto creation = [](ViewId view, size_t bytes) {
    auto c = std::make_shared<NetworkCreation>();
    c->viewId = view;
    c->templateName = "T";
    c->data = {Bytes(bytes, 0x5a)};
    return c;
  };
  // One player: refused once its objects would pass its share.
  const size_t each = 60 * 1024;
  ViewId next = 1001;
  while (Sent<RequestRefused>(host).empty() && next < 1100)
    core.Handle(host, CreateObjectRequest{creation(next++, each)});
  EXPECT_EQ(static_cast<size_t>(next - 1001 - 1), kMaxCachedBytesPerPlayer / (each + 16));
  EXPECT_LE(core.CachedBytes("R"), kMaxCachedBytesPerPlayer);
  const auto refused = Sent<RequestRefused>(host);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].message.find("View id " + std::to_string(next - 1) + " was not created"),
            std::string::npos);
  EXPECT_EQ(Sent<ObjectDestroyed>(host).back().viewId, next - 1);  // its own copy goes too

  // Many players: the room as a whole stops at its own cap.
  std::vector<ClientId> guests;
  size_t refusedGuests = 0;
  for (int i = 0; i < 12; ++i) {
    const ClientId g = Connect();
    guests.push_back(g);
    Join(g, "R");
    const ViewId base = static_cast<ViewId>((i + 2) * kViewIdsPerActor);
    core.Handle(g, CreateObjectRequest{creation(base + 1, each)});
    core.Handle(g, CreateObjectRequest{creation(base + 2, each)});
    refusedGuests += Sent<RequestRefused>(g).size();
  }
  EXPECT_GT(refusedGuests, 0u);
  EXPECT_LE(core.CachedBytes("R"), kMaxCachedBytesPerRoom);
  const ClientId late = Connect();
  Join(late, "R");
  size_t replayed = 0;
  for (const auto& m : Sent<ObjectCreated>(late))
    replayed += RoomCodec::EncodedSize(*m.creation);
  EXPECT_EQ(replayed, core.CachedBytes("R"));

  // Everything they held goes with them, while the room lives on.
  for (ClientId g : guests)
    core.RemoveClient(g);
  core.RemoveClient(host);
  ASSERT_TRUE(core.HasRoom("R"));
  EXPECT_EQ(core.CachedBytes("R"), 0u);
  EXPECT_EQ(core.CachedEventCount("R"), 0u);
}

// Another node's tables: listed here, never joined here, and never handed on as this node's own.
TEST_F(RoomCoreTest, RoomsListedForAnotherNodeAreOnlyListed) {
  const ClientId watcher = InLobby();
  RoomInfo remote{"Remote", {}, 3, 6, false};
  remote.properties.Set("Money", std::string("100"));
  core.SetRemoteRoom(remote);
  core.FlushLobby();
  const auto parts = Sent<RoomListChanges>(watcher);
  ASSERT_FALSE(parts.empty());
  ASSERT_EQ(parts.back().rooms->size(), 1u);
  EXPECT_EQ(parts.back().rooms->front(), remote);
  EXPECT_FALSE(core.HasRoom("Remote"));
  EXPECT_EQ(core.RoomCount(), 0u);
  EXPECT_EQ(core.ListedRoomCount(), 1u);
  EXPECT_TRUE(sink.listings.empty());

  const ClientId joiner = Connect();
  Join(joiner, "Remote");
  ASSERT_EQ(Sent<JoinRoomFailed>(joiner).size(), 1u);
  EXPECT_EQ(Sent<JoinRoomFailed>(joiner)[0].message, "Room Remote does not exist.");

  // Held here, a name's own entry is the one listed, whatever another node says of it.
  const ClientId host = Connect();
  Create(host, "Local");
  core.FlushLobby();
  core.SetRemoteRoom(RoomInfo{"Local", {}, 5, 6, false});
  core.SetRemoteRoom(RoomInfo{"Local", {}, 0, 0, true});
  core.FlushLobby();
  EXPECT_TRUE(core.HasRoom("Local"));
  ASSERT_EQ(sink.listings.size(), 1u);
  EXPECT_EQ(sink.listings[0].name, "Local");
  EXPECT_EQ(sink.listings[0].playerCount, 1);

  // Once the name is free in the cluster and a table of it is created here, that table is it.
  Create(joiner, "Remote");
  EXPECT_EQ(Sent<CreatedRoom>(joiner).size(), 1u);
  EXPECT_TRUE(core.HasRoom("Remote"));
  EXPECT_EQ(core.RoomCount(), 2u);
  core.FlushLobby();
  ASSERT_EQ(sink.listings.size(), 2u);
  EXPECT_EQ(sink.listings[1].name, "Remote");
  EXPECT_EQ(sink.listings[1].playerCount, 1);

  // Taken off by its node, a remote entry leaves the list; a closed own room is handed on as
  // removed.
  core.SetRemoteRoom(RoomInfo{"Other", {}, 1, 6, false});
  core.FlushLobby();
  EXPECT_EQ(core.ListedRoomCount(), 3u);
  core.SetRemoteRoom(RoomInfo{"Other", {}, 0, 0, true});
  core.Handle(host, LeaveRoomRequest{});
  core.FlushLobby();
  EXPECT_EQ(core.ListedRoomCount(), 1u);
  ASSERT_EQ(sink.listings.size(), 3u);
  EXPECT_EQ(sink.listings[2].name, "Local");
  EXPECT_TRUE(sink.listings[2].removed);
  const auto last = Sent<RoomListChanges>(watcher).back();
  std::vector<std::string> removed;
  for (const auto& e : *last.rooms)
    if (e.removed)
      removed.push_back(e.name);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"Local", "Other"}));
}

}  // namespace
}  // namespace platform::net
