// The claim revision a cluster node tells the devices entering its rooms, and a device's refusal
// of a node that names an older one than it has seen. Nodes here hold fixed claims, so a stale
// node can be set up without a directory's servers.
#include <map>
#include <mutex>

#include "RelayTestKit.h"
#include "platform/net/relay/ClaimWatch.h"
#include "servers/relay/RoomDirectory.h"

namespace servers::relay::testkit {
namespace {

using Kind = RoomDirectory::Placement::Kind;

// Holds `held` at the given revisions; any other room is held at `elsewhere`, when set.
class FixedDirectory final : public RoomDirectory {
 public:
  explicit FixedDirectory(std::map<std::string, uint64_t> held) : held_(std::move(held)) {}
  void SetElsewhere(std::string url) {
    std::lock_guard lock(mutex_);
    elsewhere_ = std::move(url);
  }
  void Attach(Host) override {}
  void Detach() override {}
  Placement PlaceNewRoom(const std::string& room) override {
    if (held_.count(room))
      return {Kind::Here, "", ""};
    return Locate(room);
  }
  Placement Locate(const std::string&) override {
    std::lock_guard lock(mutex_);
    if (elsewhere_.empty())
      return {Kind::Refused, "", "No such room."};
    return {Kind::Elsewhere, elsewhere_, ""};
  }
  uint64_t ClaimToken(const std::string& room) const override {
    auto it = held_.find(room);
    return it == held_.end() ? 0 : it->second;
  }

 private:
  const std::map<std::string, uint64_t> held_;
  std::mutex mutex_;
  std::string elsewhere_;
};

RelayServerOptions Holding(std::shared_ptr<FixedDirectory> directory) {
  RelayServerOptions o;
  o.directory = std::move(directory);
  return o;
}

// Takes messages until one of type T arrives; a disconnect ends the wait unless it is T.
template <class T>
std::optional<T> Await(RelayTransport& device, std::vector<ServiceMessage>* seen = nullptr) {
  std::optional<T> found;
  WaitFor([&] {
    ServiceMessage m;
    while (device.Receive(m)) {
      if (seen)
        seen->push_back(m);
      if (auto* t = std::get_if<T>(&m)) {
        found = *t;
        return true;
      }
      if (std::holds_alternative<Disconnected>(m))
        return true;
    }
    return false;
  });
  return found;
}

std::unique_ptr<RelayTransport> Device(const std::string& url) {
  RelayTransportOptions t;
  t.url = url;
  auto d = std::make_unique<RelayTransport>(t);
  d->Send(ConnectRequest{});
  EXPECT_TRUE(Await<ConnectedToMaster>(*d));
  return d;
}

TEST(ClaimStampTest, AWatchRefusesOnlyWhatIsOlderThanSeenForThatRoom) {
  ClaimWatch watch;
  struct Step {
    const char* room;
    uint64_t revision;
    bool accepted;
  };
  for (const Step& s : {Step{"a", 5, true}, Step{"a", 5, true},  // the same holder again
                        Step{"a", 9, true}, Step{"a", 6, false}, Step{"a", 9, true},
                        Step{"b", 1, true}})  // another room has its own holders
    EXPECT_EQ(watch.Accept(s.room, s.revision), s.accepted) << s.room << " " << s.revision;
  EXPECT_EQ(watch.Newest("a"), 9u);
  // Bounded: the room known longest is forgotten first, and then judged afresh.
  for (size_t i = 0; i < ClaimWatch::kMaxRooms; ++i)
    watch.Accept("room " + std::to_string(i), 2);
  EXPECT_EQ(watch.Newest("a"), 0u);
  EXPECT_FALSE(watch.Accept("room 5", 1));
}

TEST(ClaimStampTest, ADeviceThatSawTheNewHolderRefusesTheNodeThatLostTheRoom) {
  // Node a claimed "Table" at revision 3 and still serves it; node b has held it since, at 10,
  // and (once its own copy has closed) points devices at a, as a stale directory read might.
  auto staleDirectory =
      std::make_shared<FixedDirectory>(std::map<std::string, uint64_t>{{"Table", 3}});
  auto ownerDirectory =
      std::make_shared<FixedDirectory>(std::map<std::string, uint64_t>{{"Table", 10}});
  RunningRelay stale(Holding(staleDirectory)), owner(Holding(ownerDirectory));
  ownerDirectory->SetElsewhere(stale.Url());

  // The stale node's own device is told its revision and plays on.
  auto local = Device(stale.Url());
  local->Send(CreateRoomRequest{"Table", {}});
  ASSERT_TRUE(Await<JoinedRoom>(*local));

  auto device = Device(owner.Url());
  device->Send(CreateRoomRequest{"Table", {}});
  ASSERT_TRUE(Await<JoinedRoom>(*device));
  device->Send(LeaveRoomRequest{});
  ASSERT_TRUE(Await<LeftRoom>(*device));

  // Back to the same table: sent to the stale node, whose revision is older than the one seen.
  std::vector<ServiceMessage> seen;
  device->Send(JoinRoomRequest{"Table"});
  const auto gone = Await<Disconnected>(*device, &seen);
  ASSERT_TRUE(gone) << "the stale node's room was taken";
  EXPECT_EQ(gone->reason, kStaleTable);
  EXPECT_EQ(device->RedirectsFollowed(), 1u);
  for (const auto& m : seen)
    EXPECT_FALSE(std::holds_alternative<JoinedRoom>(m)) << "took the stale node's answer";
  // Its seat on the stale node goes with the connection at once (the device says it is not
  // coming back, as it goes on being polled); the table there never notices more.
  ServiceMessage m;
  EXPECT_TRUE(WaitFor([&] {
    while (device->Receive(m)) {
    }
    while (local->Receive(m))
      if (std::holds_alternative<PlayerLeft>(m))
        return true;
    return false;
  }));
  EXPECT_TRUE(WaitFor([&] { return stale.Counters().connections == 1; }));
}

// What a raw device of `version` sees entering "Table": the revision told before the answer
// (0 when none was), and whether the answer was a JoinedRoom.
std::pair<uint64_t, bool> Enter(uint16_t port, uint16_t version) {
  RawClient c(port);
  c.Join(version);
  c.SendMessages({CreateRoomRequest{"Table", {}}});
  uint64_t told = 0;
  while (auto frame = c.Read()) {
    if (RelayProtocol::KindOf(*frame) == uint8_t(RelayFrameKind::Claim)) {
      RelayClaim claim;
      EXPECT_TRUE(RelayProtocol::Decode(*frame, claim));
      EXPECT_EQ(claim.room, "Table");
      told = claim.revision;
      continue;
    }
    std::vector<std::span<const uint8_t>> parts;
    RelaySequence head;
    if (!RelayProtocol::SplitSequenced(*frame, head, parts) &&
        !RelayProtocol::SplitMessages(*frame, parts))
      continue;
    for (auto part : parts) {
      ServiceMessage m;
      if (RoomCodec::Decode(part, m) && std::holds_alternative<JoinedRoom>(m))
        return {told, true};
    }
  }
  return {told, false};
}

TEST(ClaimStampTest, OnlyDevicesOfTheClaimVersionAreToldAndTheOthersPlayAsBefore) {
  auto directory = std::make_shared<FixedDirectory>(std::map<std::string, uint64_t>{{"Table", 7}});
  RunningRelay node(Holding(directory));
  struct Case {
    uint16_t version;
    uint64_t told;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{kRelayClaimVersion, 7}}) {
    const auto [told, joined] = Enter(node.Port(), c.version);
    EXPECT_TRUE(joined) << "version " << c.version;
    EXPECT_EQ(told, c.told) << "version " << c.version;
  }
  // A single node holds no claims and tells nothing.
  RunningRelay single;
  const auto [told, joined] = Enter(single.Port(), kRelayClaimVersion);
  EXPECT_TRUE(joined);
  EXPECT_EQ(told, 0u);
}

TEST(ClaimStampTest, ADeviceTalksToARelayOlderThanItselfAtThatRelaysVersion) {
  // A node of the version before, which refuses the device's hello in its own words and tells
  // no revisions: the device says hello again at that version and plays, unjudged.
  auto directory = std::make_shared<FixedDirectory>(std::map<std::string, uint64_t>{{"Table", 1}});
  RelayServerOptions o = Holding(directory);
  o.newestVersion = kRelayResumeVersion;
  RunningRelay older(o);
  auto device = Device(older.Url());
  device->Send(CreateRoomRequest{"Table", {}});
  EXPECT_TRUE(Await<JoinedRoom>(*device));
  EXPECT_EQ(older.Counters().refusedVersion, 1u);
  EXPECT_EQ(older.Counters().connections, 1u);
}

TEST(ClaimStampTest, ADeviceResumingIntoAClusterRoomIsToldItsRevisionAgainBeforeTheReplay) {
  // The revision told on entering went with the old link, unread: the resumed link says it
  // again, ahead of anything the relay replays. Devices that do not speak the frame, and a
  // device in no room, are told nothing.
  auto directory = std::make_shared<FixedDirectory>(std::map<std::string, uint64_t>{{"Table", 7}});
  RunningRelay node(Holding(directory));
  struct Case {
    uint16_t version;
    bool inRoom;
    uint64_t told;
  };
  for (const Case& c : {Case{kRelayClaimVersion, true, 7}, Case{kRelayResumeVersion, true, 0},
                        Case{kRelayClaimVersion, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " in room " << c.inRoom);
    auto first = std::make_unique<RawClient>(node.Port());
    first->Join(c.version);
    if (c.inRoom) {
      first->SendMessages({CreateRoomRequest{"Table", {}}});
      bool joined = false;
      while (auto m = first->NextMessage())
        if ((joined = std::holds_alternative<JoinedRoom>(*m)))
          break;
      ASSERT_TRUE(joined);
    }
    const std::string token = first->Token();
    const uint64_t last = first->LastSeq();
    first->Cut();
    RawClient back(node.Port());
    // Seated, the device says it missed the last message, so the relay has one to replay.
    back.Resume(token, c.inRoom ? last - 1 : last);
    ASSERT_TRUE(back.AwaitResumed());
    if (c.inRoom) {
      EXPECT_EQ(back.Resumed()->replaying, 1u);
    }
    // Something the relay answers, so the wait ends on a room message rather than a time-out.
    back.SendMessages({JoinLobbyRequest{}});
    uint64_t told = 0;
    while (auto frame = back.Read()) {
      if (RelayProtocol::KindOf(*frame) == uint8_t(RelayFrameKind::Claim)) {
        RelayClaim claim;
        ASSERT_TRUE(RelayProtocol::Decode(*frame, claim));
        EXPECT_EQ(claim.room, "Table");
        told = claim.revision;
        continue;
      }
      std::vector<std::span<const uint8_t>> parts;
      RelaySequence head;
      if (RelayProtocol::SplitSequenced(*frame, head, parts))
        break;  // the first room message (the replay): anything told was told before it
    }
    EXPECT_EQ(told, c.told);
  }
}

}  // namespace
}  // namespace servers::relay::testkit
