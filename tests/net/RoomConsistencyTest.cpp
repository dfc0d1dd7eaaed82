#include <gtest/gtest.h>

#include "NetTestKit.h"

namespace platform::net {
namespace {

using testkit::Phones;
using Views = std::vector<ViewId>;

// Loads the room's scene itself on joining, as every device does on entering a room.
class LoadsTheRoomsScene : public NetworkCallbacks {
 protected:
  void OnJoinedRoom() override { NetworkService::Of(GetDevice())->LoadLevel("Game"); }
};

// The master made a player manager in matchmaking (1001), then loaded "Game" and seated
// itself there (1002). The load took the manager on every device present; a late joiner that
// loads "Game" itself, and one that follows the cached load, end with the same objects.
TEST(RoomConsistencyTest, LateJoinersEndWithExactlyTheObjectsOfTheOthers) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& present = phones.Add("present");
  Device& selfLoader = phones.Add("self-loader");
  Device& follower = phones.Add("follower");
  for (Device* dev : {&a, &present, &selfLoader, &follower})
    Phones::Net(*dev).automaticallySyncScene = true;
  GameObject& road = selfLoader.CreateObject("Launcher road");
  selfLoader.DontDestroyOnLoad(road);
  road.AddComponent<LoadsTheRoomsScene>();

  phones.EnterRoom(a);
  phones.EnterRoom(present);
  NetworkService& na = Phones::Net(a);
  ASSERT_NE(na.Instantiate("PlayerManager"), nullptr);
  phones.Settle();
  EXPECT_EQ(Phones::LiveViews(present), (Views{1001}));
  na.LoadLevel("Game");
  phones.Settle();
  ASSERT_NE(na.Instantiate("PlayerController 1"), nullptr);
  phones.Settle();
  phones.EnterRoom(selfLoader);
  phones.EnterRoom(follower);
  phones.Settle();

  EXPECT_EQ(Phones::LiveViews(a), (Views{5, 1002}));
  for (Device* dev : {&present, &selfLoader, &follower}) {
    SCOPED_TRACE(dev->Name());
    EXPECT_EQ(dev->Scenes().ActiveName(), "Game");
    EXPECT_EQ(Phones::LiveViews(*dev), Phones::LiveViews(a));
    EXPECT_TRUE(dev->Log().Entries().empty()) << dev->Log().Entries()[0].text;
  }
  EXPECT_EQ(phones.Hub().Core().CachedEventCount("R"), 2u) << "the scene and the seat";
}

// Device and service keep the same number of live objects per player: the device refuses the
// next one itself, and one destroyed makes room for one more everywhere.
TEST(RoomConsistencyTest, OneLimitOfLiveObjectsPerPlayerOnBothSides) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  phones.EnterRoom(a);
  phones.EnterRoom(b);
  NetworkService& na = Phones::Net(a);
  for (size_t i = 0; i < kMaxLiveObjectsPerPlayer; ++i)
    ASSERT_NE(na.Instantiate("PlayerManager"), nullptr) << i;
  EXPECT_EQ(na.Instantiate("PlayerManager"), nullptr);
  EXPECT_EQ(
      a.Log().Count(DeviceLog::Level::Error,
                    "Instantiate PlayerManager: this player already has 256 networked objects"),
      1);
  phones.Settle();
  EXPECT_EQ(Phones::LiveViews(b).size(), kMaxLiveObjectsPerPlayer);
  EXPECT_TRUE(na.Destroy(na.FindView(1001)->gameObject()));
  ASSERT_NE(na.Instantiate("PlayerManager"), nullptr);
  phones.Settle();
  EXPECT_EQ(Phones::LiveViews(b), Phones::LiveViews(a));
  EXPECT_EQ(Phones::LiveViews(a).size(), kMaxLiveObjectsPerPlayer);
  EXPECT_EQ(phones.Hub().Core().CachedEventCount("R"), kMaxLiveObjectsPerPlayer);
  EXPECT_EQ(b.Log().Entries().size(), 0u);
}

// A service that holds fewer objects than the device allows refuses the creation by its view id,
// and the creator removes the copy that exists nowhere else.
TEST(RoomConsistencyTest, ARefusedCreationIsRemovedFromItsCreator) {
  RoomCoreLimits limits;
  limits.maxCachedPerActor = 2;
  Phones phones({}, 3, limits);
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  phones.EnterRoom(a);
  phones.EnterRoom(b);
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(Phones::Net(a).Instantiate("PlayerManager"), nullptr);
  phones.Settle();
  EXPECT_EQ(Phones::LiveViews(a), (Views{1001, 1002}));
  EXPECT_EQ(Phones::LiveViews(b), (Views{1001, 1002}));
  EXPECT_EQ(a.Log().Count(DeviceLog::Level::Warning,
                          "The room service refused a request: View id 1003 was not created: "
                          "player 1 already has 2 networked objects."),
            1);
}

// A creation asked for while a scene load is pending would be taken by that load here but not
// elsewhere: it is refused, and the same creation once the scene is up reaches everyone.
TEST(RoomConsistencyTest, ACreationInTheFrameOfASceneLoadIsRefused) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  for (Device* dev : {&a, &b}) {
    Phones::Net(*dev).automaticallySyncScene = true;
    phones.EnterRoom(*dev);
  }
  NetworkService& na = Phones::Net(a);
  ASSERT_TRUE(na.LoadLevel("Game"));
  EXPECT_EQ(na.Instantiate("PlayerController 1"), nullptr);
  EXPECT_EQ(a.Log().Count(DeviceLog::Level::Error,
                          "Instantiate PlayerController 1: a scene load is pending; create it "
                          "once the new scene has loaded"),
            1);
  phones.Settle();
  EXPECT_TRUE(Phones::Seats(b).empty());
  ASSERT_NE(na.Instantiate("PlayerController 1"), nullptr);
  phones.Settle();
  for (Device* dev : {&a, &b}) {
    EXPECT_EQ(Phones::Seats(*dev).size(), 1u) << dev->Name();
    EXPECT_EQ(Phones::LiveViews(*dev), (Views{5, 1001})) << dev->Name();
  }
}

}  // namespace
}  // namespace platform::net
