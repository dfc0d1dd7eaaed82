#include <gtest/gtest.h>

#include <functional>

#include "NetTestKit.h"

namespace platform::net {
namespace {

using testkit::Phones;
using Texts = std::vector<std::string>;

// Counts the connections it hears of; may act on the first one.
class Reconnects : public NetworkCallbacks {
 public:
  int connected = 0;
  std::function<void()> onFirst;

 protected:
  void OnConnectedToMaster() override {
    if (++connected == 1 && onFirst)
      onFirst();
  }
};

// A reconnect flow installs a new service from the old one's callback: the old one is released
// only after its pass (the sanitizer build catches any touch of it after), it tells nobody else
// its news, every listener hears the new one, and no frame hook is left behind.
TEST(ServiceLifetimeTest, ReplacingTheServiceFromItsOwnCallbackIsSafe) {
  Phones phones;
  Device& d = phones.Add("d");
  const size_t hooks = d.FrameHookCount();
  auto& replacer = d.CreateObject("Replacer").AddComponent<Reconnects>();
  auto& after = d.CreateObject("After").AddComponent<Reconnects>();
  replacer.onFirst = [&] {
    NetworkService::Install(d, phones.Hub().CreateLink()).ConnectUsingSettings();
  };
  Phones::Net(d).ConnectUsingSettings();
  phones.Settle();

  EXPECT_EQ(replacer.connected, 2);
  EXPECT_EQ(after.connected, 1) << "the replaced service stopped at the listener that replaced it";
  EXPECT_EQ(Phones::Events(d).events, (Texts{"ConnectedToMaster", "ConnectedToMaster"}));
  EXPECT_EQ(d.FrameHookCount(), hooks);
  NetworkService& n = Phones::Net(d);
  n.CreateRoom("R", {});
  ASSERT_TRUE(phones.Until([&] { return n.InRoom(); }));

  for (int i = 0; i < 3; ++i)
    NetworkService::Install(d, phones.Hub().CreateLink());
  EXPECT_EQ(d.FrameHookCount(), hooks);
}

// An object left over from the replaced service's room may carry the id of a live object of
// the new room; when it goes, the new room's object stays.
TEST(ServiceLifetimeTest, ALeftoverOfTheOldRoomDoesNotTouchTheNewRoom) {
  Phones phones;
  Device& d = phones.Add("d");
  phones.EnterRoom(d);
  GameObject* leftover = Phones::Net(d).Instantiate("PlayerManager");
  ASSERT_NE(leftover, nullptr);
  NetworkService& fresh = NetworkService::Install(d, phones.Hub().CreateLink());
  fresh.ConnectUsingSettings();
  ASSERT_TRUE(phones.Until([&] { return fresh.IsConnectedAndReady(); }));
  fresh.CreateRoom("R2", {});
  ASSERT_TRUE(phones.Until([&] { return fresh.InRoom(); }));
  ASSERT_NE(fresh.Instantiate("PlayerManager"), nullptr);
  ASSERT_NE(fresh.FindView(1001), nullptr);
  d.Destroy(*leftover);
  phones.Settle();
  EXPECT_NE(fresh.FindView(1001), nullptr);
  EXPECT_EQ(phones.Hub().Core().CachedEventCount("R2"), 1u);
}

// Whichever comes first, the listening component or the service, the component hears it.
TEST(ServiceLifetimeTest, AListenerEnabledBeforeTheServiceExistsHearsIt) {
  DeviceGroup group;
  LoopbackHub hub(*group.SharedClock());
  Device& d = group.Add("d", 1);
  auto& early = d.CreateObject("Early").AddComponent<Reconnects>();
  auto& disabled = d.CreateObject("Disabled").AddComponent<Reconnects>();
  disabled.SetEnabled(false);
  NetworkService& n = NetworkService::Install(d, hub.CreateLink());
  n.ConnectUsingSettings();
  ASSERT_TRUE(group.RunUntil([&] { return n.IsConnectedAndReady(); }, 5));
  EXPECT_EQ(early.connected, 1);
  EXPECT_EQ(disabled.connected, 0);
  disabled.SetEnabled(true);
  n.Disconnect();
  ASSERT_TRUE(group.RunUntil([&] { return !n.IsConnected(); }, 5));
  n.ConnectUsingSettings();
  ASSERT_TRUE(group.RunUntil([&] { return n.IsConnectedAndReady(); }, 5));
  EXPECT_EQ(early.connected, 2);
  EXPECT_EQ(disabled.connected, 1);
}

}  // namespace
}  // namespace platform::net
