#include <gtest/gtest.h>

#include <map>

#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/RelayProtocol.h"

namespace platform::net {
namespace {

// Drains everything that has arrived on a link.
std::vector<ServiceMessage> Drain(LoopbackLink& link) {
  std::vector<ServiceMessage> out;
  ServiceMessage m;
  while (link.Receive(m))
    out.push_back(std::move(m));
  return out;
}

template <class T>
std::vector<T> Only(const std::vector<ServiceMessage>& messages) {
  std::vector<T> out;
  for (const auto& m : messages)
    if (const T* t = std::get_if<T>(&m))
      out.push_back(*t);
  return out;
}

std::shared_ptr<RemoteCall> Numbered(int32_t n, RpcTarget target = RpcTarget::Others) {
  auto c = std::make_shared<RemoteCall>();
  c->viewId = 1;
  c->name = "N";
  c->args = {n};
  c->target = target;
  return c;
}

// Clients in one room "R"; the first is its master.
struct Table {
  explicit Table(int devices, LinkLatency latency = {}, uint64_t seed = 1) : hub(clock, seed) {
    for (int i = 0; i < devices; ++i) {
      links.push_back(hub.CreateLink(latency));
      links.back()->Send(ConnectRequest{});
      links.back()->Send(i == 0 ? ClientMessage{CreateRoomRequest{"R", {}}}
                                : ClientMessage{JoinRoomRequest{"R"}});
    }
    Settle();
  }
  // Runs frames until nothing is in flight, draining every link.
  void Settle(int maxFrames = 1000) {
    for (int f = 0; f < maxFrames && (f == 0 || hub.InFlight() > 0); ++f) {
      clock.Advance();
      for (auto& l : links)
        Drain(*l);
    }
  }
  VirtualClock clock;
  LoopbackHub hub;
  std::vector<std::unique_ptr<LoopbackLink>> links;
};

TEST(LoopbackHubTest, NothingArrivesInsideTheSendersOwnCall) {
  Table t(2);
  const uint64_t before = t.hub.Core().MessagesSent();
  t.links[0]->Send(RemoteCallRequest{Numbered(1)});
  EXPECT_EQ(t.hub.InFlight(), 1u);  // queued, not yet handled by the service
  EXPECT_EQ(t.hub.Core().MessagesSent(), before);
  const auto got = Drain(*t.links[1]);  // the receiver's drain pumps the hub
  ASSERT_EQ(Only<RemoteCallArrived>(got).size(), 1u);
  EXPECT_EQ(std::get<int32_t>(Only<RemoteCallArrived>(got)[0].call->args[0]), 1);
}

TEST(LoopbackHubTest, LatencyDelaysEachDirection) {
  VirtualClock clock(0.01);
  LoopbackHub hub(clock);
  auto link = hub.CreateLink({0.05, 0.03, 0.0});
  link->Send(ConnectRequest{});
  int arrivedAtFrame = -1;
  for (int frame = 1; frame <= 20 && arrivedAtFrame < 0; ++frame) {
    clock.Advance();
    if (!Drain(*link).empty())
      arrivedAtFrame = frame;
  }
  EXPECT_EQ(arrivedAtFrame, 8);  // 0.05 s up + 0.03 s down at 0.01 s per frame
}

// With heavy jitter every link still keeps its order, while messages of different senders do
// get interleaved differently from the order they were sent in.
TEST(LoopbackHubTest, OrderIsKeptPerLinkButNotAcrossSenders) {
  Table t(3, {0.02, 0.02, 0.2}, 99);
  for (int32_t n = 0; n < 200; ++n) {
    t.links[0]->Send(RemoteCallRequest{Numbered(n)});
    t.links[1]->Send(RemoteCallRequest{Numbered(1000 + n)});
    if (n % 10 == 0)
      t.clock.Advance();
  }
  std::vector<int32_t> seen;
  for (int f = 0; f < 200; ++f) {
    t.clock.Advance();
    for (const auto& m : Only<RemoteCallArrived>(Drain(*t.links[2])))
      seen.push_back(std::get<int32_t>(m.call->args[0]));
  }
  ASSERT_EQ(seen.size(), 400u);
  std::map<bool, int32_t> last{{false, -1}, {true, 999}};
  int senderSwitches = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    const bool second = seen[i] >= 1000;
    EXPECT_GT(seen[i], last[second]) << "per-sender order broken at " << i;
    last[second] = seen[i];
    if (i > 0 && (seen[i - 1] >= 1000) != second)
      ++senderSwitches;
  }
  // Sent strictly alternating (399 switches); jitter must have merged them some other way.
  EXPECT_LT(senderSwitches, 399);
}

TEST(LoopbackHubTest, TheSameSeedGivesTheSameInterleaving) {
  auto run = [](uint64_t seed) {
    Table t(3, {0.01, 0.01, 0.1}, seed);
    for (int32_t n = 0; n < 50; ++n) {
      t.links[0]->Send(RemoteCallRequest{Numbered(n)});
      t.links[1]->Send(RemoteCallRequest{Numbered(100 + n)});
    }
    std::vector<int32_t> seen;
    for (int f = 0; f < 100; ++f) {
      t.clock.Advance();
      for (const auto& m : Only<RemoteCallArrived>(Drain(*t.links[2])))
        seen.push_back(std::get<int32_t>(m.call->args[0]));
    }
    return seen;
  };
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}

TEST(LoopbackHubTest, DroppingALinkLeavesTheRoomAfterItsLastMessages) {
  Table t(3);
  t.links[0]->Send(RemoteCallRequest{Numbered(7)});
  t.links[0].reset();  // the master's phone goes away right after sending
  std::vector<ServiceMessage> got;
  for (int f = 0; f < 3; ++f) {
    t.clock.Advance();
    for (auto& m : Drain(*t.links[1]))
      got.push_back(std::move(m));
  }
  std::vector<std::string> names;
  for (const auto& m : got)
    names.push_back(MessageName(m));
  EXPECT_EQ(names, (std::vector<std::string>{"RemoteCallArrived", "PlayerLeft", "MasterSwitched"}));
  EXPECT_EQ(std::get<MasterSwitched>(got[2]).newMaster, 2);
  EXPECT_EQ(t.hub.Core().ActorsIn("R"), (std::vector<ActorNumber>{2, 3}));
}

TEST(LoopbackHubTest, LinksOutlivingTheHubGoQuiet) {
  std::unique_ptr<LoopbackLink> link;
  {
    VirtualClock clock;
    LoopbackHub hub(clock);
    link = hub.CreateLink();
  }
  link->Send(ConnectRequest{});
  ServiceMessage m;
  EXPECT_FALSE(link->Receive(m));
}

TEST(LoopbackHubTest, LobbyChangesGoAtMostOncePerIntervalAndOnlyTheChangedRooms) {
  VirtualClock clock;  // 30 frames a second
  LoopbackHub hub(clock);
  auto watcher = hub.CreateLink();
  watcher->Send(ConnectRequest{});
  watcher->Send(JoinLobbyRequest{});
  clock.Advance();
  auto first = Only<RoomListChanges>(Drain(*watcher));
  ASSERT_EQ(first.size(), 1u);  // no rooms: one empty part, both the start and the whole list
  EXPECT_TRUE(first[0].reset && first[0].complete && first[0].rooms->empty());

  std::vector<std::unique_ptr<LoopbackLink>> creators;
  for (int i = 0; i < 5; ++i) {
    creators.push_back(hub.CreateLink());
    creators.back()->Send(ConnectRequest{});
    creators.back()->Send(CreateRoomRequest{"MyRoom " + std::to_string(i), {}});
  }
  clock.Advance();
  auto burst = Only<RoomListChanges>(Drain(*watcher));
  ASSERT_EQ(burst.size(), 1u);  // the first change after a quiet spell goes at once
  EXPECT_EQ(burst[0].rooms->size(), 5u);
  EXPECT_FALSE(burst[0].reset);

  // Writes to one room every frame: the watcher hears of that room a few times a second, each
  // time with that room alone.
  size_t parts = 0;
  for (int frame = 0; frame < 30; ++frame) {
    creators[frame % 2]->Send(LeaveRoomRequest{});
    creators[frame % 2]->Send(JoinRoomRequest{"MyRoom 2"});
    clock.Advance();
    for (const auto& part : Only<RoomListChanges>(Drain(*watcher))) {
      ++parts;
      for (const auto& entry : *part.rooms)
        EXPECT_TRUE(entry.name == "MyRoom 0" || entry.name == "MyRoom 1" ||
                    entry.name == "MyRoom 2")
            << entry.name;
    }
  }
  EXPECT_GE(parts, 3u);
  EXPECT_LE(parts, 5u);  // one second at one part per 0.25 s, plus the leading one
}

// A device held away keeps its place in the room: the others see nothing of it, what the room
// says waits for it and what it says waits on its side; back, everything goes in order, both
// ways. Past the grace an away master hands the role on; past the window the session ends, the
// others see it leave, and the device is told the table went on without it.
TEST(LoopbackHubTest, AnAwayDeviceKeepsItsSeatUntilItReturnsOrItsWindowPasses) {
  for (const bool comesBack : {true, false}) {
    SCOPED_TRACE(comesBack ? "back after 5 s" : "never back");
    Table t(2);
    t.hub.HoldAway(1, comesBack ? 5.0 : 0.0, comesBack);
    EXPECT_TRUE(t.links[0]->LinkDown());
    t.links[0]->Send(RemoteCallRequest{Numbered(100)});  // waits on its side
    std::vector<ServiceMessage> atMaster, atOther;
    for (int n = 1; n <= 3; ++n)
      t.links[1]->Send(RemoteCallRequest{Numbered(n)});
    // 4.5 s: past the 3 s grace, inside the window.
    for (int f = 0; f < 135; ++f) {
      t.clock.Advance();
      for (auto& m : Drain(*t.links[0]))
        atMaster.push_back(std::move(m));
      for (auto& m : Drain(*t.links[1]))
        atOther.push_back(std::move(m));
    }
    EXPECT_TRUE(atMaster.empty());
    EXPECT_TRUE(Only<PlayerLeft>(atOther).empty());
    EXPECT_TRUE(Only<RemoteCallArrived>(atOther).empty());
    ASSERT_EQ(Only<MasterSwitched>(atOther).size(), 1u);
    EXPECT_EQ(Only<MasterSwitched>(atOther)[0].newMaster, 2);
    // On to 16 s: back at 5 s, or gone at the end of the window.
    for (int f = 0; f < 345; ++f) {
      t.clock.Advance();
      for (auto& m : Drain(*t.links[0]))
        atMaster.push_back(std::move(m));
      for (auto& m : Drain(*t.links[1]))
        atOther.push_back(std::move(m));
    }
    EXPECT_FALSE(t.links[0]->LinkDown());
    EXPECT_FALSE(t.links[0]->CatchingUp());
    std::vector<int32_t> calls;
    for (const auto& c : Only<RemoteCallArrived>(atMaster))
      calls.push_back(std::get<int32_t>(c.call->args[0]));
    const auto heard = Only<RemoteCallArrived>(atOther);
    if (comesBack) {
      EXPECT_EQ(calls, (std::vector<int32_t>{1, 2, 3}));
      ASSERT_EQ(Only<MasterSwitched>(atMaster).size(), 1u);  // it is a guest now
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(std::get<int32_t>(heard[0].call->args[0]), 100);
      EXPECT_TRUE(Only<PlayerLeft>(atOther).empty());
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_TRUE(heard.empty());
      ASSERT_EQ(Only<PlayerLeft>(atOther).size(), 1u);
      ASSERT_EQ(Only<Disconnected>(atMaster).size(), 1u);
      EXPECT_EQ(Only<Disconnected>(atMaster)[0].reason, kRelayTableWentOn);
    }
  }
}

}  // namespace
}  // namespace platform::net
