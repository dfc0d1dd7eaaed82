#include <gtest/gtest.h>

#include "NetTestKit.h"

namespace platform::net {
namespace {

using testkit::CallLog;
using testkit::Phones;
using Texts = std::vector<std::string>;

// The table's road into a room: enter, follow the master's scene ("Game", whose table is scene
// object 5), then create a player manager and a seat that carries the manager's view id.
void EnterGame(Phones& phones, Device& d) {
  NetworkService& n = Phones::Net(d);
  n.automaticallySyncScene = true;
  phones.EnterRoom(d);
  if (n.IsMasterClient())
    n.LoadLevel("Game");
  phones.Settle();
  ASSERT_EQ(d.Scenes().ActiveName(), "Game");
  GameObject* manager = n.Instantiate("PlayerManager");
  ASSERT_NE(manager, nullptr);
  n.Instantiate("PlayerController 1", {1, 2, 3}, {manager->GetComponent<NetworkView>()->viewID()});
  phones.Settle();
}

NetworkView& ViewOf(Component& c) {
  return *c.GetComponent<NetworkView>();
}

CallLog* SeatWithId(Device& d, ViewId id) {
  for (CallLog* seat : Phones::Seats(d))
    if (ViewOf(*seat).viewID() == id)
      return seat;
  return nullptr;
}

TEST(NetworkViewTest, SeatsHaveTheSameIdsEverywhereAndLateJoinersGetThemAll) {
  Phones phones;
  std::vector<Device*> d;
  for (const char* name : {"a", "b", "c"}) {
    d.push_back(&phones.Add(name));
    EnterGame(phones, *d.back());
  }
  Device& late = phones.Add("late");
  EnterGame(phones, late);
  d.push_back(&late);

  for (Device* dev : d) {
    SCOPED_TRACE(dev->Name());
    ASSERT_EQ(Phones::Seats(*dev).size(), 4u);
    for (ActorNumber actor = 1; actor <= 4; ++actor) {
      // Each player's first object is its manager (actor * 1000 + 1), its seat the second.
      CallLog* seat = SeatWithId(*dev, actor * 1000 + 2);
      ASSERT_NE(seat, nullptr) << actor;
      EXPECT_EQ(ViewOf(*seat).owner(), actor);
      EXPECT_EQ(ViewOf(*seat).isMine(), Phones::Net(*dev).LocalActor() == actor);
      EXPECT_EQ(ViewOf(*seat).InstantiationData(), (WireArgs{actor * 1000 + 1}));
      EXPECT_EQ(seat->gameObject().Position(), (Vec3{1, 2, 3}));
    }
    EXPECT_EQ(dev->Scenes().ActiveName(), "Game");
  }
  EXPECT_EQ(ViewOf(*Phones::Seats(*d[0])[0]).viewID(), 1002);
}

// The master loads "Game" and seats itself; the follower's link is slow, so the load and the
// seat reach it in the same frame. The seat must wait for the new scene instead of being
// created in the old one and destroyed with it.
TEST(NetworkViewTest, ObjectsCreatedForANewSceneWaitForIt) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  Phones::Net(b).automaticallySyncScene = true;
  phones.EnterRoom(a);
  phones.EnterRoom(b);
  phones.Link(b).SetLatency({0, 1.0, 0});
  Phones::Net(a).automaticallySyncScene = true;
  Phones::Net(a).LoadLevel("Game");
  phones.Step();
  phones.Step();  // a is in "Game" now
  phones.Link(b).SetLatency({});
  ASSERT_NE(Phones::Net(a).Instantiate("PlayerController 1"), nullptr);
  phones.Settle();
  EXPECT_EQ(b.Scenes().ActiveName(), "Game");
  ASSERT_EQ(Phones::Seats(b).size(), 1u);
  EXPECT_EQ(ViewOf(*Phones::Seats(b)[0]).viewID(), 1001);
}

// Loads the room's scene from the joined-room callback and seats the player once that scene is
// up, the way the launcher and the room manager do.
class JoinLikeTheLauncher : public NetworkCallbacks {
 protected:
  void Awake() override {
    GetDevice().Scenes().SceneLoaded().Connect(*this, [this](int index, const std::string&) {
      if (index != 3)
        return;
      NetworkService& n = *NetworkService::Of(GetDevice());
      GameObject* manager = n.Instantiate("PlayerManager");
      n.Instantiate("PlayerController 1", {}, {manager->GetComponent<NetworkView>()->viewID()});
    });
  }
  void OnJoinedRoom() override {
    NetworkService& n = *NetworkService::Of(GetDevice());
    if (const auto* scene = n.RoomProperty("Scene"))
      n.LoadLevel(std::get<std::string>(*scene));
  }
};

// The joiner loads "Game" itself while the room's cache (the master's scene load and its seat)
// is already on the way: the cached load must not load the scene a second time (which would
// destroy the joiner's own new seat), and the cached seat must land in the new scene.
TEST(NetworkViewTest, AJoinerLoadingTheRoomsSceneItselfKeepsEverySeat) {
  Phones phones({0.02, 0.02, 0.01});
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  RoomOptions options;
  options.customProperties.Set("Scene", std::string("Game"));
  for (Device* dev : {&a, &b}) {
    GameObject& keeper = dev->CreateObject("Launcher road");
    dev->DontDestroyOnLoad(keeper);
    keeper.AddComponent<JoinLikeTheLauncher>();
    Phones::Net(*dev).automaticallySyncScene = true;
  }
  phones.EnterRoom(a, "R", options);
  phones.EnterRoom(b, "R");
  phones.Settle();
  EXPECT_EQ(b.Scenes().LoadCount(), 2);  // "Matchmaking", then "Game" once
  for (Device* dev : {&a, &b}) {
    SCOPED_TRACE(dev->Name());
    EXPECT_EQ(dev->Scenes().ActiveName(), "Game");
    EXPECT_NE(SeatWithId(*dev, 1002), nullptr);
    EXPECT_NE(SeatWithId(*dev, 2002), nullptr);
    EXPECT_TRUE(dev->Log().Entries().empty()) << dev->Log().Entries()[0].text;
  }
}

TEST(NetworkViewTest, ALeaversSeatDisappearsAndRefsToItReadEmpty) {
  Phones phones;
  std::vector<Device*> d;
  for (const char* name : {"a", "b", "c"}) {
    d.push_back(&phones.Add(name));
    EnterGame(phones, *d.back());
  }
  std::vector<Ref<CallLog>> seatsOnA, seatsOnC;
  for (CallLog* s : Phones::Seats(*d[0]))
    seatsOnA.emplace_back(s);
  for (CallLog* s : Phones::Seats(*d[2]))
    seatsOnC.emplace_back(s);
  Ref<CallLog> bSeatOnA(SeatWithId(*d[0], 2002));

  Phones::Net(*d[1]).LeaveRoom();
  phones.Settle();
  EXPECT_TRUE(bSeatOnA.IsEmpty());
  for (auto* list : {&seatsOnA, &seatsOnC}) {
    EXPECT_EQ(std::count_if(list->begin(), list->end(), [](auto& r) { return r.IsEmpty(); }), 1);
    EXPECT_EQ(list->size(), 3u);
  }
  for (Device* dev : {d[0], d[2]}) {
    EXPECT_EQ(Phones::Net(*dev).FindView(2001), nullptr);  // its manager went too
    EXPECT_EQ(Phones::Net(*dev).PlayerList().size(), 2u);
    EXPECT_NE(Phones::Table(*dev), nullptr);  // scene objects stay
  }
  // The leaver itself keeps its scene but no longer holds anyone's networked objects.
  EXPECT_TRUE(Phones::Seats(*d[1]).empty());
}

TEST(NetworkViewTest, ANewMasterOwnsTheSceneObjects) {
  Phones phones;
  std::vector<Device*> d;
  for (const char* name : {"a", "b", "c"}) {
    d.push_back(&phones.Add(name));
    EnterGame(phones, *d.back());
  }
  NetworkView& tableOnB = ViewOf(*Phones::Table(*d[1]));
  EXPECT_TRUE(ViewOf(*Phones::Table(*d[0])).isMine());
  EXPECT_FALSE(tableOnB.isMine());
  EXPECT_FALSE(tableOnB.Rpc(testkit::kMasterOnly, {int32_t{1}, WireDict{}}));  // not master yet

  Phones::Net(*d[0]).LeaveRoom();
  phones.Settle();
  EXPECT_TRUE(tableOnB.isMine());
  EXPECT_EQ(tableOnB.owner(), 2);
  EXPECT_FALSE(ViewOf(*Phones::Table(*d[2])).isMine());
  EXPECT_TRUE(tableOnB.Rpc(testkit::kMasterOnly, {int32_t{2}, WireDict{}}));
  phones.Settle();
  EXPECT_EQ(Phones::Table(*d[2])->calls, (Texts{"MasterOnly:2:2"}));
}

// A call to the sender's own player (the host asking itself in a show) keeps its place among
// the sender's "all" calls: both run inside the send, and nothing comes back later.
TEST(NetworkViewTest, AnAllCallOrACallToOneselfRunsOnTheSenderInsideTheSend) {
  Phones phones;
  std::vector<Device*> d;
  for (const char* name : {"a", "b", "c"}) {
    d.push_back(&phones.Add(name));
    EnterGame(phones, *d.back());
  }
  CallLog& mine = *SeatWithId(*d[0], 1002);
  CallLog& mineOnB = *SeatWithId(*d[1], 1002);
  ASSERT_TRUE(ViewOf(mine).Rpc(testkit::kPing, {int32_t{7}}));
  EXPECT_EQ(mine.calls, (Texts{"Ping:1:7"}));  // already ran, before Rpc returned
  EXPECT_TRUE(mineOnB.calls.empty());          // the others get it in a later frame
  ASSERT_TRUE(ViewOf(mine).Rpc(testkit::kEcho, {int32_t{8}}));
  ASSERT_TRUE(ViewOf(mine).RpcTo(3, testkit::kWhisper, {int32_t{9}}));
  ASSERT_TRUE(ViewOf(mine).RpcTo(1, testkit::kWhisper, {int32_t{10}}));
  ASSERT_TRUE(ViewOf(mine).Rpc(testkit::kPing, {int32_t{11}}));
  EXPECT_EQ(mine.calls, (Texts{"Ping:1:7", "Whisper:1:10", "Ping:1:11"}));
  phones.Settle();
  // "Others" and another player's call skip the sender; its own call does not come back.
  EXPECT_EQ(mine.calls, (Texts{"Ping:1:7", "Whisper:1:10", "Ping:1:11"}));
  EXPECT_EQ(mineOnB.calls, (Texts{"Ping:1:7", "Echo:1:8", "Ping:1:11"}));
  EXPECT_EQ(SeatWithId(*d[2], 1002)->calls,
            (Texts{"Ping:1:7", "Echo:1:8", "Whisper:1:9", "Ping:1:11"}));
}

TEST(NetworkViewTest, ArgumentsKeepTheirTypesAcrossDevices) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  EnterGame(phones, a);
  EnterGame(phones, b);
  WireArgs received;
  NetworkView& tableOnB = ViewOf(*Phones::Table(b));
  tableOnB.AddHandler(*Phones::Table(b), testkit::kMasterOnly,
                      [&](const WireArgs& args, const RpcInfo&) { received = args; });
  WireDict card;
  card.Set("cardName", std::string("Ten of Hearts"));
  card.Set("cardValue", int32_t{10});
  card.Set("cardImage", Bytes{1, 2, 3});
  const WireArgs sent{int32_t{10}, card};
  ASSERT_TRUE(ViewOf(*Phones::Table(a)).Rpc(testkit::kMasterOnly, sent));
  phones.Settle();
  EXPECT_EQ(received, sent);
}

// A device that skips the client layer and sends whatever it likes: every bad message is
// logged and dropped by the receivers, and nothing crashes.
TEST(NetworkViewTest, MessagesFromTheWrongSenderOrOfTheWrongShapeAreDropped) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  EnterGame(phones, a);
  EnterGame(phones, b);
  auto rogue = phones.Hub().CreateLink();
  rogue->Send(ConnectRequest{});
  rogue->Send(JoinRoomRequest{"R"});
  phones.Settle();
  ASSERT_EQ(phones.Hub().Core().ActorsIn("R").size(), 3u);

  struct Case {
    const char* what;
    ViewId view;
    std::string name;
    WireArgs args;
    const char* logged;
  };
  const Case cases[] = {
      {"someone else's seat", 1002, "OwnerOnly", {std::string("1002")}, "may not send it"},
      {"master-only from a non-master",
       5,
       "MasterOnly",
       {int32_t{1}, WireDict{}},
       "may not send it"},
      {"owner-only on a scene object from a non-master",
       5,
       "OwnerOnly",
       {std::string("5")},
       "may not send it"},
      {"an object nobody has", 9999, "Ping", {int32_t{1}}, "no such object"},
      {"a name nothing handles", 1002, "Nope", {int32_t{1}}, "nothing here handles it"},
      {"too few arguments", 1002, "Ping", {}, "arguments do not match (int)"},
      {"a string for an int", 1002, "Ping", {std::string("1")}, "arguments do not match"},
      {"a float for an int", 1002, "Ping", {1.0f}, "arguments do not match"},
      {"too many arguments", 1002, "Ping", {int32_t{1}, int32_t{2}}, "arguments do not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a.Log().Clear();
    b.Log().Clear();
    auto call = std::make_shared<RemoteCall>();
    call->viewId = c.view;
    call->name = c.name;
    call->args = c.args;
    call->senderActor = 1;  // a forged stamp; the service overwrites it
    call->senderIsMaster = true;
    rogue->Send(RemoteCallRequest{call});
    phones.Settle();
    for (Device* dev : {&a, &b}) {
      ASSERT_EQ(dev->Log().Entries().size(), 1u) << dev->Name();
      EXPECT_EQ(dev->Log().Entries()[0].level, DeviceLog::Level::Warning);
      EXPECT_TRUE(dev->Log().Contains(c.logged)) << dev->Log().Entries()[0].text;
    }
  }
  for (Device* dev : {&a, &b}) {
    EXPECT_TRUE(SeatWithId(*dev, 1002)->calls.empty());
    EXPECT_TRUE(Phones::Table(*dev)->calls.empty());
  }
  // The same path carries a well-formed message from any device.
  auto ok = std::make_shared<RemoteCall>();
  ok->viewId = 1002;
  ok->name = "Ping";
  ok->args = {int32_t{5}};
  rogue->Send(RemoteCallRequest{ok});
  phones.Settle();
  EXPECT_EQ(SeatWithId(a, 1002)->calls, (Texts{"Ping:3:5"}));
  // The master owns the scene objects: its owner-only message on one is accepted.
  ASSERT_TRUE(ViewOf(*Phones::Table(a)).Rpc(testkit::kOwnerOnly, {std::string("5")}));
  phones.Settle();
  EXPECT_EQ(Phones::Table(b)->calls, (Texts{"OwnerOnly:1:5"}));
}

// The old master's last message arrives together with its departure; it was the master when
// the service took the message, so it still counts.
TEST(NetworkViewTest, TheMasterStampIsTheServicesViewAtSendTime) {
  Phones phones;
  std::vector<Device*> d;
  for (const char* name : {"a", "b", "c"}) {
    d.push_back(&phones.Add(name));
    EnterGame(phones, *d.back());
  }
  ASSERT_TRUE(ViewOf(*Phones::Table(*d[0])).Rpc(testkit::kMasterOnly, {int32_t{1}, WireDict{}}));
  Phones::Net(*d[0]).LeaveRoom();
  phones.Settle();
  for (Device* dev : {d[1], d[2]})
    EXPECT_EQ(Phones::Table(*dev)->calls, (Texts{"MasterOnly:1:1"}));
  EXPECT_EQ(Phones::Events(*d[2]).events.back(), "MasterSwitched:2");
}

TEST(NetworkViewTest, NetworkedDestroyIsForTheOwnerOrTheMaster) {
  Phones phones;
  std::vector<Device*> d;
  for (const char* name : {"a", "b", "c"}) {
    d.push_back(&phones.Add(name));
    EnterGame(phones, *d.back());
  }
  EXPECT_FALSE(Phones::Net(*d[1]).Destroy(SeatWithId(*d[1], 3002)->gameObject()));
  EXPECT_TRUE(d[1]->Log().Contains("only its owner or the master client may"));
  EXPECT_FALSE(Phones::Net(*d[1]).Destroy(Phones::Table(*d[1])->gameObject()));
  EXPECT_TRUE(Phones::Net(*d[1]).Destroy(SeatWithId(*d[1], 2002)->gameObject()));
  EXPECT_TRUE(Phones::Net(*d[0]).Destroy(SeatWithId(*d[0], 3002)->gameObject()));  // master
  phones.Settle();
  for (Device* dev : d) {
    EXPECT_EQ(SeatWithId(*dev, 2002), nullptr);
    EXPECT_EQ(SeatWithId(*dev, 3002), nullptr);
    EXPECT_NE(SeatWithId(*dev, 1002), nullptr);
  }
}

}  // namespace
}  // namespace platform::net
