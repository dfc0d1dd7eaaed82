#include <gtest/gtest.h>

#include <algorithm>

#include "platform/net/RoomCore.h"

namespace platform::net {
namespace {

class Recorder : public RoomCoreSink {
 public:
  void Deliver(ClientId to, ServiceMessage message) override {
    log.push_back({to, std::move(message)});
  }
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

  ClientId Connect() {
    const ClientId id = ++lastId;
    core.AddClient(id);
    core.Handle(id, ConnectRequest{});
    return id;
  }
  ClientId InLobby() {
    const ClientId id = Connect();
    core.Handle(id, JoinLobbyRequest{});
    return id;
  }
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

TEST_F(RoomCoreTest, LobbyGetsOneWholeListPerBurstOfChanges) {
  const ClientId watcher = InLobby();
  core.FlushLobby();  // a newcomer gets a list even when there are no rooms
  ASSERT_EQ(Sent<RoomListUpdate>(watcher).size(), 1u);
  EXPECT_TRUE(Sent<RoomListUpdate>(watcher)[0].rooms->empty());

  const ClientId a = InLobby(), b = InLobby();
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

}  // namespace
}  // namespace platform::net
