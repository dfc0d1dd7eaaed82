// The room-service behaviours a device relies on, run once on the in-process hub and once
// through a real relay over WebSocket: one table of cases, two transports.
#include <gtest/gtest.h>

#include "RelayTestKit.h"
#include "tests/net/NetTestKit.h"

namespace servers::relay {
namespace {

using namespace testkit;
using platform::net::testkit::Callbacks;
using platform::net::testkit::CallLog;
using platform::net::testkit::kPing;
using Texts = std::vector<std::string>;
using platform::Device;
using platform::DeviceGroup;
using platform::GameObject;

enum class Wire { Loopback, Relay };

// Devices on one virtual clock; their transport is either a loopback link or a connection to a
// relay. Over the relay, frames are paced in wall time so the network can keep up.
class Table {
 public:
  // Only one of the relay and the hub is made and the other pointer stays null. The members are
  // built before this body runs, so the hub can already take the group's clock.
  explicit Table(Wire wire) : wire_(wire) {
    if (wire == Wire::Relay)
      relay_ = std::make_unique<RunningRelay>();
    else
      hub_ = std::make_unique<LoopbackHub>(*group_.SharedClock());
  }

  Device& Add(const std::string& name) {
    // The size is read before the device is added, so the first device gets 7, the second 8 and so
    // on: no two devices of a table share the value.
    Device& d = group_.Add(name, 7 + group_.Devices().size());
    // Every device registers the template, because a seat instantiated on one device also appears
    // on the others. The view carries its calls, and the log records them and is what Seats
    // searches for.
    d.Templates().Register("PlayerController 1",
                           [](Device& dev, GameObject* parent) -> GameObject& {
                             GameObject& o = dev.CreateObject("PlayerController 1", parent);
                             o.AddComponent<NetworkView>();
                             o.AddComponent<CallLog>();
                             return o;
                           });
    std::unique_ptr<RoomTransport> transport;
    if (wire_ == Wire::Relay) {
      RelayTransportOptions options;
      options.url = relay_->Url();
      transport = std::make_unique<RelayTransport>(options);
    } else {
      transport = hub_->CreateLink();
    }
    NetworkService::Install(d, std::move(transport));
    // Events looks this object up and dereferences the result, so it has to exist from here on,
    // through scene loads too.
    GameObject& keeper = d.CreateObject("Callbacks");
    d.DontDestroyOnLoad(keeper);
    keeper.AddComponent<Callbacks>();
    group_.Step();
    return d;
  }

  // Runs frames for the whole group while it waits, since the devices move only when stepped.
  // False means the time ran out first, so callers assert the result.
  bool Until(const std::function<bool()>& done, double seconds = 5) {
    return WaitFor(
        done, [&] { group_.Step(); }, seconds);
  }
  // Lets everything in flight arrive: a fixed number of frames (and, over the wire, time).
  void Settle() {
    // Over the relay the 20 frames take at least 40 ms of real time. Cases use this where there is
    // no condition to wait for, such as a write that must not show up.
    for (int i = 0; i < 20; ++i) {
      group_.Step();
      if (wire_ == Wire::Relay)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Returns void because ASSERT_TRUE leaves the function with a plain return. The options count
  // only with `create`; a plain join ignores them.
  void Enter(Device& d, const std::string& room = "R", RoomOptions options = {},
             bool create = false) {
    NetworkService& n = Net(d);
    n.ConnectUsingSettings();
    // The room request goes out only once the connection is ready, and the second wait ends when
    // this device itself is in the room; the others may hear of it later.
    ASSERT_TRUE(Until([&] { return n.IsConnectedAndReady(); }));
    if (create)
      n.CreateRoom(room, std::move(options));
    else
      n.JoinRoom(room);
    ASSERT_TRUE(Until([&] { return n.InRoom(); }));
  }

  static NetworkService& Net(Device& d) { return *NetworkService::Of(d); }
  static Texts& Events(Device& d) { return d.FindObjectOfType<Callbacks>(true)->events; }
  static std::vector<CallLog*> Seats(Device& d) {
    std::vector<CallLog*> out;
    for (auto* log : d.FindObjectsOfType<CallLog>(true))
      if (!log->gameObject().IsDestroying())
        out.push_back(log);
    return out;
  }
  DeviceGroup& Group() { return group_; }

 private:
  Wire wire_;
  std::unique_ptr<RunningRelay> relay_;  // outlives the devices, so they leave before it stops
  DeviceGroup group_;
  // Declared after the group, so it is destroyed first, while the clock it was built on still
  // exists.
  std::unique_ptr<LoopbackHub> hub_;
};

struct RoomCase {
  const char* name;
  std::function<void(Table&)> run;
};

// Built on first use, so the suite below can ask for its size and names whatever the order of
// static initialisation. Each case returns void, as the ASSERT macros inside it require.
const std::vector<RoomCase>& Cases() {
  static const std::vector<RoomCase> cases = {
      {"PresenceAndTheMasterFollowTheRoom",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         Device& c = t.Add("c");
         t.Enter(a, "R", {}, true);
         t.Enter(b);
         t.Enter(c);
         // Players are numbered in order of entry: a is 1, b is 2, c is 3. Waiting until a counts
         // three means the leave is seen by a full room.
         ASSERT_TRUE(t.Until([&] { return Table::Net(a).PlayerList().size() == 3; }));
         EXPECT_TRUE(Table::Net(a).IsMasterClient());
         Table::Net(a).LeaveRoom();
         ASSERT_TRUE(t.Until([&] {
           return Table::Net(c).IsMasterClient() == false && Table::Net(c).MasterClient() == 2 &&
                  Table::Net(b).MasterClient() == 2;
         }));
         auto& events = Table::Events(c);
         // Entering has already put events in the list, so only the last two are compared: the
         // departure has to come before the change of master.
         EXPECT_EQ(Texts(events.end() - 2, events.end()),
                   (Texts{"PlayerLeft:1", "MasterSwitched:2"}));
         EXPECT_TRUE(Table::Net(b).IsMasterClient());
       }},
      {"RefusalsCarryTheServicesMessage",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         RoomOptions one;
         one.maxPlayers = 1;
         t.Enter(a, "Solo", one, true);
         NetworkService& nb = Table::Net(b);
         nb.ConnectUsingSettings();
         ASSERT_TRUE(t.Until([&] { return nb.IsConnectedAndReady(); }));
         // A reference to the live list, so the waits below see it grow. Each wait also asks for
         // readiness again, as a refused request must leave the device able to send the next one.
         auto& failures = b.FindObjectOfType<Callbacks>(true)->failures;
         nb.CreateRoom("Solo", {});
         ASSERT_TRUE(t.Until([&] { return failures.size() == 1 && nb.IsConnectedAndReady(); }));
         nb.JoinRoom("Solo");
         ASSERT_TRUE(t.Until([&] { return failures.size() == 2 && nb.IsConnectedAndReady(); }));
         nb.JoinRoom("Nowhere");
         ASSERT_TRUE(t.Until([&] { return failures.size() == 3; }));
         EXPECT_EQ(failures, (Texts{"A room named Solo already exists.", "Room Solo is full.",
                                    "Room Nowhere does not exist."}));
       }},
      {"CallsReachEveryCopyWithTheStampedSender",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         t.Enter(a, "R", {}, true);
         t.Enter(b);
         GameObject* seat = Table::Net(b).Instantiate("PlayerController 1");
         ASSERT_NE(seat, nullptr);
         ASSERT_TRUE(t.Until([&] { return Table::Seats(a).size() == 1; }));
         // The call passes no sender, yet the log reads name, sender, argument: "Ping:2:7" has 2
         // because b entered second.
         ASSERT_TRUE(seat->GetComponent<NetworkView>()->Rpc(kPing, {int32_t{7}}));
         ASSERT_TRUE(t.Until([&] { return !Table::Seats(a)[0]->calls.empty(); }));
         EXPECT_EQ(Table::Seats(a)[0]->calls, Texts{"Ping:2:7"});
         EXPECT_EQ(seat->GetComponent<CallLog>()->calls, Texts{"Ping:2:7"});  // ran in the send
       }},
      {"ALateJoinerSeesEarlierSeatsAndALeaversSeatsGo",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         t.Enter(a, "R", {}, true);
         ASSERT_NE(Table::Net(a).Instantiate("PlayerController 1"), nullptr);
         // Lets the seat reach the room before b enters, so b can only learn of it as something
         // that happened earlier, not as a live message.
         t.Settle();
         t.Enter(b);
         ASSERT_TRUE(t.Until([&] { return Table::Seats(b).size() == 1; }));
         EXPECT_EQ(Table::Seats(b)[0]->GetComponent<NetworkView>()->owner(), 1);
         Table::Net(a).Disconnect();
         ASSERT_TRUE(t.Until([&] { return Table::Seats(b).empty(); }));
         EXPECT_TRUE(Table::Net(b).IsMasterClient());
       }},
      {"APropertyWriteComesBackToEveryoneTheWriterIncluded",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         t.Enter(a, "R", {}, true);
         t.Enter(b);
         WireDict pot;
         pot.Set("Pot", int32_t{50});
         Table::Net(a).SetRoomProperties(pot);
         // No frame has run since the write, so a value found here could only have been set
         // locally by the writer.
         EXPECT_EQ(Table::Net(a).RoomProperties().Find("Pot"), nullptr);  // not until it returns
         auto seen = [](Device& d) {
           const auto& e = Table::Events(d);
           return std::find(e.begin(), e.end(), "Properties:Pot") != e.end();
         };
         ASSERT_TRUE(t.Until([&] { return seen(a) && seen(b); }));
       }},
      {"KeysOfAnotherSeatAndTheStakeAreRefusedToTheWriterWithTheReason",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         RoomOptions table;
         table.customProperties.Set("Money", std::string("10"));
         t.Enter(a, "R", table, true);
         t.Enter(b);
         // Player 1 may write Chips1 and player 2 may not. Money was set when the room was
         // created, and b's write to it is refused as well.
         WireDict stake, theirs, mine;
         stake.Set("Money", std::string("1000000"));
         theirs.Set("Chips1", std::string("1001:1000000"));
         mine.Set("Chips1", std::string("1001:500"));
         Table::Net(b).SetRoomProperties(stake);
         Table::Net(b).SetRoomProperties(theirs);
         Table::Net(a).SetRoomProperties(mine);
         // Chips1 being present does not show whose value it is, so after the wait the values
         // themselves are compared on both devices.
         ASSERT_TRUE(t.Until([&] {
           return b.Log().Contains("Room property Chips1 was not written") &&
                  b.Log().Contains("Room property Money was not written") &&
                  Table::Net(b).RoomProperty("Chips1") != nullptr;
         }));
         // Gives a write that was wrongly accepted time to arrive and replace the right value
         // before the check.
         t.Settle();
         for (Device* d : {&a, &b}) {
           EXPECT_EQ(*Table::Net(*d).RoomProperty("Chips1"), WireScalar(std::string("1001:500")));
           EXPECT_EQ(*Table::Net(*d).RoomProperty("Money"), WireScalar(std::string("10")));
         }
       }},
      {"APaddedRoomRefusesThePaddingAndStillTakesItsJoiners",
       [](Table& t) {
         Device& a = t.Add("a");
         Device& b = t.Add("b");
         t.Enter(a, "R", {}, true);
         WireDict pad1, pad2;
         // Each pad is about two thirds of the limit, so either fits alone, but both would come to
         // about four thirds; the first is kept and the second refused.
         pad1.Set("Pad1", std::string(kMaxRoomPropertyBytes * 2 / 3, 'x'));
         pad2.Set("Pad2", std::string(kMaxRoomPropertyBytes * 2 / 3, 'y'));
         Table::Net(a).SetRoomProperties(pad1);
         Table::Net(a).SetRoomProperties(pad2);
         ASSERT_TRUE(t.Until([&] { return a.Log().Contains("Room properties were not written"); }));
         t.Enter(b);
         // Checked straight after entering, with no further frames: the joiner must already hold
         // the room's properties when it counts as in the room.
         EXPECT_NE(Table::Net(b).RoomProperty("Pad1"), nullptr);
         EXPECT_EQ(Table::Net(b).RoomProperty("Pad2"), nullptr);
         ASSERT_TRUE(t.Until([&] { return Table::Net(a).PlayerList().size() == 2; }));
       }},
  };
  return cases;
}

class RoomCasesTest : public ::testing::TestWithParam<std::tuple<Wire, size_t>> {};

TEST_P(RoomCasesTest, Holds) {
  // A new table for each test, so the cases can reuse the room name "R" and player numbers start
  // again at 1.
  Table table(std::get<0>(GetParam()));
  Cases()[std::get<1>(GetParam())].run(table);
}

// Two transports times seven cases gives 14 tests; a case added to the table is picked up without
// a change here.
INSTANTIATE_TEST_SUITE_P(BothTransports, RoomCasesTest,
                         ::testing::Combine(::testing::Values(Wire::Loopback, Wire::Relay),
                                            ::testing::Range(size_t{0}, Cases().size())),
                         [](const auto& info) {
                           // The case name becomes part of the test name, as in
                           // "Relay_RefusalsCarryTheServicesMessage", so it must be unique and use
                           // only letters, digits and underscores.
                           return std::string(std::get<0>(info.param) == Wire::Loopback
                                                  ? "Loopback_"
                                                  : "Relay_") +
                                  Cases()[std::get<1>(info.param)].name;
                         });

}  // namespace
}  // namespace servers::relay
