/*
 * Tests how a device's network service turns calls and incoming service messages into room state
 * and callbacks. Some tests run several simulated devices through Phones, where a request takes
 * effect only after frames have run, so checks placed before Until or Settle see the old state and
 * those after it the new. The others give one device a scripted transport, which lets a test
 * choose the exact messages that one Step delivers. Results are read from the service's getters
 * and from the lists that callback components record.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "NetTestKit.h"

namespace platform::net {
namespace {

using testkit::Phones;
using Texts = std::vector<std::string>;

// Money is text, not a number, and the lobby test relies on that type. The keys in lobbyProperties
// repeat those of customProperties, since a watcher in the lobby looks the stake up without
// entering the room.
RoomOptions StakeRoom(const std::string& money) {
  RoomOptions o;
  o.maxPlayers = 6;
  o.customProperties.Set("Money", money);
  o.customProperties.Set("Scene", std::string("Game"));
  o.customProperties.Set("GameStarted", false);
  o.lobbyProperties = {"Money", "Scene", "GameStarted"};
  return o;
}

TEST(NetworkServiceTest, CallbacksFollowTheServiceAndNeverRunInsideTheCall) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  NetworkService& na = Phones::Net(a);
  auto& events = Phones::Events(a).events;

  na.ConnectUsingSettings();
  EXPECT_TRUE(events.empty());  // applied in a later frame, never inside the call
  EXPECT_FALSE(na.IsConnected());
  ASSERT_TRUE(phones.Until([&] { return na.IsConnectedAndReady(); }));
  na.JoinLobby();
  // Waits for the first room list as well as the lobby state. Creating the room earlier would
  // leave the place of "RoomListUpdate" in the expected event order to chance.
  ASSERT_TRUE(phones.Until([&] { return na.InLobby() && !Phones::Events(a).lists.empty(); }));
  na.CreateRoom("R", {});
  // The state moves to Joining inside the call, although the room itself is entered in a later
  // frame.
  EXPECT_EQ(na.GetState(), NetworkService::State::Joining);
  ASSERT_TRUE(phones.Until([&] { return na.InRoom(); }));
  EXPECT_TRUE(na.IsMasterClient());
  EXPECT_EQ(na.LocalActor(), 1);

  phones.EnterRoom(b);
  EXPECT_EQ(Phones::Net(b).PlayerList().size(), 2u);
  EXPECT_EQ(Phones::Net(b).MasterClient(), 1);
  na.LeaveRoom();
  EXPECT_TRUE(na.InRoom());  // until the service confirms
  phones.Settle();
  EXPECT_FALSE(na.InRoom());
  na.Disconnect();
  phones.Settle();

  // The second "ConnectedToMaster" belongs to LeaveRoom: leaving puts the device back to
  // connected, outside any lobby, before Disconnect ends the connection. The device gets no
  // "PlayerEntered" for itself, only the one for actor 2.
  EXPECT_EQ(events, (Texts{"ConnectedToMaster", "JoinedLobby", "RoomListUpdate", "CreatedRoom",
                           "JoinedRoom", "PlayerEntered:2", "LeftRoom", "ConnectedToMaster",
                           "Disconnected"}));
  EXPECT_EQ(Phones::Events(b).events.back(), "MasterSwitched:2");
  EXPECT_TRUE(Phones::Net(b).IsMasterClient());
}

TEST(NetworkServiceTest, RefusedCreateAndJoinCarryTheServicesMessage) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  phones.EnterRoom(a, "MyRoom 12", StakeRoom("100"));
  NetworkService& nb = Phones::Net(b);
  nb.ConnectUsingSettings();
  phones.Settle();
  nb.JoinLobby();
  phones.Settle();
  // The first device already holds this name, so the create must fail. Settling after each request
  // keeps the two failures in a fixed order and shows that the refused create did not block the
  // join after it.
  nb.CreateRoom("MyRoom 12", StakeRoom("100"));
  phones.Settle();
  nb.JoinRoom("Nowhere");
  phones.Settle();
  EXPECT_EQ(Phones::Events(b).failures,
            (Texts{"A room named MyRoom 12 already exists.", "Room Nowhere does not exist."}));
  EXPECT_EQ(nb.GetState(), NetworkService::State::InLobby);  // still ready to try again
  EXPECT_TRUE(nb.IsConnectedAndReady());
}

TEST(NetworkServiceTest, TheLobbyListsTheStakeAsText) {
  Phones phones;
  Device& watcher = phones.Add("watcher");
  Device& host = phones.Add("host");
  NetworkService& nw = Phones::Net(watcher);
  nw.ConnectUsingSettings();
  phones.Settle();
  // Needs no Settle of its own: the frames that EnterRoom runs for the host also carry the
  // watcher's lobby join and the list with the new room.
  nw.JoinLobby();
  phones.EnterRoom(host, "MyRoom 77", StakeRoom("500"));
  ASSERT_EQ(nw.RoomList().size(), 1u);
  const RoomInfo& entry = nw.RoomList()[0];
  EXPECT_EQ(entry.name, "MyRoom 77");
  EXPECT_EQ(entry.playerCount, 1);
  EXPECT_EQ(entry.maxPlayers, 6);
  const WireScalar* money = entry.properties.Find("Money");
  ASSERT_NE(money, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(*money));
  EXPECT_EQ(std::get<std::string>(*money), "500");
}

// Two devices write "GameStarted" in the same frame: neither sees its own write before the
// service passes it back, and all end with the same value (the later one the service saw).
TEST(NetworkServiceTest, SimultaneousWritesEndTheSameEverywhere) {
  // Which write the service sees last may differ from seed to seed, so the devices are compared
  // with one another and not with a fixed value.
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    Phones phones({0.01, 0.01, 0.05}, seed);
    std::vector<Device*> d;
    for (const char* name : {"a", "b", "c"}) {
      d.push_back(&phones.Add(name));
      phones.EnterRoom(*d.back(), "R", StakeRoom("100"));
    }
    WireDict on, off;
    on.Set("GameStarted", true);
    off.Set("GameStarted", false);
    Phones::Net(*d[0]).SetRoomProperties(on);
    Phones::Net(*d[1]).SetRoomProperties(off);
    // Read on the device that wrote true: it still holds the false from StakeRoom. The other
    // writer could prove nothing here, because its new value equals the old one.
    EXPECT_EQ(*Phones::Net(*d[0]).RoomProperty("GameStarted"), WireScalar(false));
    phones.Settle();
    const WireScalar final = *Phones::Net(*d[0]).RoomProperty("GameStarted");
    for (Device* dev : d) {
      EXPECT_EQ(*Phones::Net(*dev).RoomProperty("GameStarted"), final) << "seed " << seed;
      // Two events, one for each write, even where a write changes nothing: if false arrives
      // first, the value goes false, false, true and both are still reported.
      EXPECT_EQ(std::count(Phones::Events(*dev).events.begin(), Phones::Events(*dev).events.end(),
                           "Properties:GameStarted"),
                2);
    }
  }
}

// Counts into a tally that outlives the component.
class CountingListener : public NetworkCallbacks {
 public:
  // Null until the test sets it, and the callbacks use it unchecked, so it must be set before an
  // enabled listener can hear anything.
  std::vector<std::string>* tally = nullptr;
  void OnPlayerEnteredRoom(const NetworkPlayer& p) override {
    tally->push_back("Entered:" + std::to_string(p.actorNumber));
  }
  void OnPlayerLeftRoom(const NetworkPlayer& p) override {
    tally->push_back("Left:" + std::to_string(p.actorNumber));
  }
};

TEST(NetworkServiceTest, ListenersAreDroppedWhenDisabledOrDestroyed) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  phones.EnterRoom(a);
  std::vector<std::string> tally;
  GameObject& extra = a.CreateObject("Extra");
  auto& listener = extra.AddComponent<CountingListener>();
  listener.tally = &tally;
  listener.SetEnabled(false);
  phones.EnterRoom(b);  // not heard: disabled
  listener.SetEnabled(true);
  Phones::Net(b).LeaveRoom();
  phones.Settle();
  a.Destroy(extra);
  phones.Step();
  // Coming back gives the second device actor number 3; its old number 2 is not used again.
  phones.EnterRoom(b);  // not heard: destroyed
  EXPECT_EQ(tally, (Texts{"Left:2"}));
  // Proves that the last entry did reach this device, so its absence from the tally is due to the
  // destroyed listener and not to a lost message.
  EXPECT_EQ(Phones::Events(a).events.back(), "PlayerEntered:3");
}

// Plays a fixed list of service messages to one device, as a broken or hostile relay might.
class ScriptedService : public RoomTransport {
 public:
  std::deque<ServiceMessage> script;
  // Drops whatever the device sends, so its state depends on the script alone.
  void Send(ClientMessage) override {}
  // Hands over one message per call and returns false once the script is empty. A test can refill
  // the script between frames.
  bool Receive(ServiceMessage& out) override {
    if (script.empty())
      return false;
    out = std::move(script.front());
    script.pop_front();
    return true;
  }
};

// Nonsense from the service is logged or ignored; nothing crashes and no number overflows (the
// sanitizer build checks the latter).
TEST(NetworkServiceTest, NonsenseFromTheServiceNeverCrashesTheDevice) {
  Device d("phone");
  // "Seat" is registered so that a failed creation below can be blamed on the view id and not on a
  // missing template.
  d.Templates().Register("Seat", [](Device& dev, GameObject* parent) -> GameObject& {
    return dev.CreateObject("Seat", parent);
  });
  auto transport = std::make_unique<ScriptedService>();
  // Taken before the pointer is moved away; the object stays at the same address under its new
  // owner, so the script can still be filled.
  ScriptedService& service = *transport;
  NetworkService& n = NetworkService::Install(d, std::move(transport));
  JoinedRoom joined;
  joined.name = "R";
  // View ids are built as actor * 1000 + n, for example 2001 for actor 2, and 2147483647 * 1000 is
  // far beyond the 32-bit range.
  joined.localActor = std::numeric_limits<int32_t>::max();  // no view id of it fits 32 bits
  auto unknownTemplate = std::make_shared<NetworkCreation>();
  // An id that actor 2 could really have, so only the unknown template name is wrong. The next
  // creation is the reverse: a known template with a negative id.
  unknownTemplate->viewId = 2001;
  unknownTemplate->templateName = "Nothing";
  auto badId = std::make_shared<NetworkCreation>();
  badId->viewId = -5;
  badId->templateName = "Seat";
  // JoinedRoom comes early so that the bad messages after it meet a device that is in a room.
  // Actor 77 and object 5 were never announced to it.
  service.script = {ConnectedToMaster{},
                    std::move(joined),
                    RoomListUpdate{},
                    RoomPropertiesChanged{},
                    RemoteCallArrived{},
                    ObjectCreated{},
                    ObjectCreated{unknownTemplate},
                    ObjectCreated{badId},
                    PlayerLeft{77},
                    MasterSwitched{77},
                    ObjectDestroyed{5}};
  d.Step();
  ASSERT_TRUE(n.InRoom());
  EXPECT_EQ(n.Instantiate("Seat"), nullptr);
  EXPECT_TRUE(d.Log().Contains("no free view id"));
  EXPECT_EQ(n.FindView(2001), nullptr);
  EXPECT_EQ(n.FindView(-5), nullptr);
  // Another frame lets delayed work run before the check that no networked object exists.
  d.Step();
  EXPECT_EQ(d.FindObjectOfType<NetworkView>(true), nullptr);
}

// The parts of the room list become one whole list for the game, handed over only when complete,
// in the same form a whole-list update has: the listed rooms in order, then those that went.
TEST(NetworkServiceTest, RoomListPartsReachTheGameAsOneWholeList) {
  Device d("phone");
  auto transport = std::make_unique<ScriptedService>();
  ScriptedService& service = *transport;
  NetworkService& n = NetworkService::Install(d, std::move(transport));
  GameObject& keeper = d.CreateObject("Callbacks");
  auto& heard = keeper.AddComponent<testkit::Callbacks>();
  auto entries = [](std::vector<RoomInfo> list) {
    return std::make_shared<const std::vector<RoomInfo>>(std::move(list));
  };
  auto room = [](const std::string& name, int32_t players) {
    return RoomInfo{name, {}, players, 6, false};
  };
  // The entry for a room that went has zero counts and the last flag set; the lists are compared
  // by value, so the service must hand over exactly this form.
  auto gone = [](const std::string& name) { return RoomInfo{name, {}, 0, 0, true}; };
  // The first flag starts a fresh list and the second marks it complete. Three parts therefore
  // give one callback, and A keeps its first place although its count changed from 1 to 2 on the
  // way.
  service.script = {
      ConnectedToMaster{},
      JoinedLobby{},
      RoomListChanges{true, false, entries({room("A", 1), room("B", 1)})},
      RoomListChanges{false, false, entries({room("A", 2)})},  // a change to one already sent
      RoomListChanges{false, true, entries({room("C", 1)})},
  };
  d.Step();
  ASSERT_EQ(heard.lists.size(), 1u);
  EXPECT_EQ(heard.lists[0], (std::vector<RoomInfo>{room("A", 2), room("B", 1), room("C", 1)}));
  EXPECT_EQ(n.RoomList(), heard.lists[0]);

  // Changes: B goes, a new B comes after it; the removed entry is handed over once.
  service.script = {RoomListChanges{false, true, entries({gone("B"), room("D", 1), room("B", 3)})}};
  d.Step();
  ASSERT_EQ(heard.lists.size(), 2u);
  // The new B does not take the old one's second place: it follows D, and the removed entry comes
  // after the rooms still listed.
  EXPECT_EQ(heard.lists[1], (std::vector<RoomInfo>{room("A", 2), room("C", 1), room("D", 1),
                                                   room("B", 3), gone("B")}));
  service.script = {RoomListChanges{false, true, entries({room("C", 2)})}};
  d.Step();
  ASSERT_EQ(heard.lists.size(), 3u);
  // C changes in place from 1 player to 2, and the removed B is not reported again.
  EXPECT_EQ(heard.lists[2],
            (std::vector<RoomInfo>{room("A", 2), room("C", 2), room("D", 1), room("B", 3)}));
  // A new start forgets the old list.
  service.script = {RoomListChanges{true, true, entries({room("E", 1)})}};
  d.Step();
  // The rooms of the old list vanish without removed entries, since a fresh list replaces them
  // all.
  EXPECT_EQ(heard.lists.back(), (std::vector<RoomInfo>{room("E", 1)}));
}

TEST(NetworkServiceTest, NicknamesReachThePlayerListsOfOthers) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  // Set before connecting, so the name has to travel with the device into the room.
  Phones::Net(a).SetNickName("Karim");
  phones.EnterRoom(a);
  phones.EnterRoom(b);
  EXPECT_EQ(Phones::Net(b).FindPlayer(1)->nickName, "Karim");
  Phones::Net(b).SetNickName("Nadia");
  EXPECT_EQ(Phones::Net(b).FindPlayer(2)->nickName, "Nadia");  // local at once
  phones.Settle();
  EXPECT_EQ(Phones::Net(a).FindPlayer(2)->nickName, "Nadia");
  // Whether a player is local depends on the device asked: actor 2 is local on its own device but
  // not here.
  EXPECT_FALSE(Phones::Net(a).FindPlayer(2)->isLocal);
}

}  // namespace
}  // namespace platform::net
