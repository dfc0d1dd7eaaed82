#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include "platform/net/PrivateDealer.h"
#include "tests/support/Sanitizers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "RelayFixtures.h"
#include "RelayTestKit.h"

namespace servers::relay {
namespace {

using namespace testkit;

RemoteCallRequest Call(ViewId view, int32_t value, size_t padding = 0) {
  auto call = std::make_shared<RemoteCall>();
  call->viewId = view;
  call->name = "Ping";
  call->args = {value, std::string(padding, 'x')};
  return RemoteCallRequest{call};
}

TEST(RelayServerTest, HelloIsWelcomedAndAnotherVersionIsRefusedWithAReason) {
  RunningRelay relay;
  RawClient good(relay.Port());
  good.Join();

  RawClient old(relay.Port());
  old.Hello(7);
  auto frame = old.Read();
  ASSERT_TRUE(frame);
  RelayRefusal refusal;
  ASSERT_TRUE(RelayProtocol::Decode(*frame, refusal));
  const std::string expected =
      "Protocol version 7 is not supported; this relay speaks versions 1 to " +
      std::to_string(kRelayProtocolVersion) + ".";
  EXPECT_EQ(refusal.reason, expected);
  EXPECT_FALSE(old.Read());  // then the relay closes, with the same reason
  EXPECT_EQ(old.CloseReason(), expected);
  EXPECT_EQ(relay.Counters().refusedVersion, 1u);
}

// A private room on the relay: the relay deals, each device hears only its own cards, and a
// device of an older protocol version cannot sit down at it.
TEST(RelayServerTest, ThePrivateTableIsDealtByTheRelayAndOnlyForDevicesThatSpeakIt) {
  RunningRelay relay;
  RawClient host(relay.Port()), guest(relay.Port());
  host.Join();
  guest.Join(kRelayHandProofVersion - 1);  // sits down, and gets its cards as before
  RoomOptions table;
  table.customProperties.Set(kPrivateRoomKey, true);
  table.lobbyProperties = {kPrivateRoomKey};
  auto next = [](RawClient& c, auto type) -> std::optional<decltype(type)> {
    for (int i = 0; i < 20; ++i) {
      auto m = c.NextMessage();
      if (!m)
        return std::nullopt;
      if (const auto* found = std::get_if<decltype(type)>(&*m))
        return *found;
    }
    return std::nullopt;
  };
  host.SendMessages({CreateRoomRequest{"P", table}});
  ASSERT_TRUE(next(host, JoinedRoom{}));
  guest.SendMessages({JoinRoomRequest{"P"}});
  ASSERT_TRUE(next(host, PlayerEntered{}));
  host.SendMessages({PrivateDealStart{{1001, 2001}}});
  for (RawClient* c : {&host, &guest}) {
    const auto commitment = next(*c, PrivateDealCommitment{});
    ASSERT_TRUE(commitment);
    c->SendMessages({PrivateDealSeed{commitment->deal, Bytes(32, c == &host ? 1 : 2)}});
  }
  const auto hostCards = next(host, PrivateDealSealedCards{});
  const auto guestCards = next(guest, PrivateDealCards{});
  ASSERT_TRUE(hostCards && guestCards);
  EXPECT_EQ(hostCards->signature.size(), 64u);
  EXPECT_EQ(hostCards->seat, 1001);
  EXPECT_EQ(guestCards->seat, 2001);
  EXPECT_EQ(hostCards->cards.size(), 3u);
  EXPECT_NE(hostCards->cards, guestCards->cards);

  RawClient old(relay.Port());
  old.Hello(2);
  ASSERT_TRUE(old.Read());
  old.SendMessages({ConnectRequest{}, JoinRoomRequest{"P"}});
  const auto refused = next(old, JoinRoomFailed{});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, kPrivateTooOld);
}

// A device of the first protocol version still gets the whole list in one message; this build's
// devices get it as parts.
TEST(RelayServerTest, BothProtocolVersionsGetTheRoomListInTheirOwnForm) {
  RunningRelay relay;
  RawClient host(relay.Port());
  host.Join();
  RoomOptions table;
  table.maxPlayers = 6;
  table.customProperties.Set("Money", std::string("500"));
  table.lobbyProperties = {"Money"};
  host.SendMessages({CreateRoomRequest{"MyRoom 5", table}});

  auto listed = [](const std::shared_ptr<const std::vector<RoomInfo>>& rooms) {
    return rooms && rooms->size() == 1 && (*rooms)[0].name == "MyRoom 5" &&
           *(*rooms)[0].properties.Find("Money") == WireScalar(std::string("500"));
  };
  RawClient old(relay.Port());
  old.Hello(1);
  auto welcome = old.Read();
  ASSERT_TRUE(welcome);
  RelayWelcome w;
  ASSERT_TRUE(RelayProtocol::Decode(*welcome, w));
  EXPECT_EQ(w.version, 1);
  old.SendMessages({ConnectRequest{}, JoinLobbyRequest{}});
  bool whole = false;
  for (int i = 0; i < 10 && !whole; ++i) {
    auto m = old.NextMessage();
    ASSERT_TRUE(m);
    ASSERT_FALSE(std::holds_alternative<RoomListChanges>(*m));
    if (const auto* list = std::get_if<RoomListUpdate>(&*m))
      whole = listed(list->rooms);
  }
  EXPECT_TRUE(whole);

  RawClient current(relay.Port());
  current.Join();
  current.SendMessages({JoinLobbyRequest{}});
  bool parts = false;
  for (int i = 0; i < 10 && !parts; ++i) {
    auto m = current.NextMessage();
    ASSERT_TRUE(m);
    ASSERT_FALSE(std::holds_alternative<RoomListUpdate>(*m));
    if (const auto* part = std::get_if<RoomListChanges>(&*m))
      parts = part->reset && part->complete && listed(part->rooms);
  }
  EXPECT_TRUE(parts);
}

TEST(RelayServerTest, TheRelayStampsTheSenderAndFansOutToOthers) {
  RunningRelay relay;
  RawClient a(relay.Port()), b(relay.Port());
  EnterRoom(a, b);
  auto call = Call(2001, 5);
  call.call->senderActor = 1;  // b claims to be the master; the relay knows better
  call.call->senderIsMaster = true;
  b.SendMessages({call});
  auto got = a.NextMessage();
  ASSERT_TRUE(got);
  const auto* arrived = std::get_if<RemoteCallArrived>(&*got);
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(arrived->call->senderActor, 2);
  EXPECT_FALSE(arrived->call->senderIsMaster);
  EXPECT_EQ(std::get<int32_t>(arrived->call->args[0]), 5);

  // Creating in another actor's id range is refused by the same rules as in-process.
  auto creation = std::make_shared<NetworkCreation>();
  creation->viewId = 1001;
  creation->templateName = "PlayerManager";
  b.SendMessages({CreateObjectRequest{creation}});
  got = b.NextMessage();
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::holds_alternative<RequestRefused>(*got));
}

// Whatever arrives, the relay goes on serving: the sender is told or dropped, nobody else is
// affected, and every case is counted.
TEST(RelayServerTest, MalformedFramesNeverStallTheRelay) {
  RunningRelay relay;
  struct Case {
    const char* name;
    std::function<void(RawClient&)> send;
    bool connectionSurvives;
  };
  const std::vector<Case> cases = {
      {"text frame", [](RawClient& c) { c.WriteText("hello?"); }, false},
      {"not a hello first",
       [](RawClient& c) {
         c.Write({5, 1, 1});
       },
       false},
      {"empty frame after hello",
       [](RawClient& c) {
         c.Join();
         c.Write({});
       },
       true},
      {"unknown frame kind",
       [](RawClient& c) {
         c.Join();
         c.Write({99, 1, 2, 3});
       },
       true},
      {"length past the end",
       [](RawClient& c) {
         c.Join();
         c.Write({5, 40, 1});
       },
       true},
      {"garbage message",
       [](RawClient& c) {
         c.Join();
         c.Write({5, 3, 200, 0xFF, 0xFF});
       },
       true},
      {"hello twice",
       [](RawClient& c) {
         c.Join();
         c.Hello();
       },
       true},
  };
  uint64_t before = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    RawClient c(relay.Port());
    test.send(c);
    if (test.connectionSurvives) {
      auto got = c.NextMessage();
      ASSERT_TRUE(got);
      EXPECT_TRUE(std::holds_alternative<RequestRefused>(*got));
      // Still served afterwards.
      c.SendMessages({JoinLobbyRequest{}});
      got = c.NextMessage();
      ASSERT_TRUE(got);
      EXPECT_TRUE(std::holds_alternative<JoinedLobby>(*got));
    } else {
      std::optional<Bytes> frame;
      while ((frame = c.Read())) {
      }
      EXPECT_FALSE(c.CloseReason().empty());
    }
    const uint64_t now = relay.Counters().refusedMalformed;
    EXPECT_GT(now, before);
    before = now;
  }
  RawClient after(relay.Port());
  after.Join();
}

TEST(RelayServerTest, AFrameOverTheLimitIsRefusedAndCounted) {
  RelayServerOptions options;
  options.maxFrame = 2048;
  RunningRelay relay(options);
  RawClient a(relay.Port()), b(relay.Port());
  EnterRoom(a, b);
  a.SendMessages({Call(1001, 1, 1500)});  // under the limit: carried
  auto got = b.NextMessage();
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::holds_alternative<RemoteCallArrived>(*got));
  a.SendMessages({Call(1001, 2, 3000)});
  EXPECT_FALSE(a.NextMessage());
  got = b.NextMessage();  // the sender's departure
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::holds_alternative<PlayerLeft>(*got));
  EXPECT_EQ(relay.Counters().refusedFrameSize, 1u);
}

// A deal start sends about 36 messages per device at once; several in a row must all pass, and
// a flood well past the burst must not.
TEST(RelayServerTest, TheRateLimitLetsADealStartThroughAndStopsAFlood) {
  RunningRelay relay;
  RawClient a(relay.Port()), b(relay.Port());
  EnterRoom(a, b);
  for (int deal = 0; deal < 3; ++deal) {
    std::vector<ClientMessage> burst;
    for (int i = 0; i < 36; ++i)
      burst.push_back(Call(1001, deal * 100 + i));
    a.SendMessages(burst);
  }
  for (int i = 0; i < 108; ++i) {
    auto got = b.NextMessage();
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<RemoteCallArrived>(*got)) << i;
  }
  EXPECT_EQ(relay.Counters().refusedRate, 0u);

  std::vector<ClientMessage> flood;
  for (int i = 0; i < 1500; ++i)
    flood.push_back(Call(1001, i));
  a.SendMessages(flood);
  auto got = a.NextMessage();
  ASSERT_TRUE(got);
  ASSERT_TRUE(std::holds_alternative<RequestRefused>(*got));
  EXPECT_EQ(std::get<RequestRefused>(*got).message, "Too many messages; slow down.");
  EXPECT_GT(relay.Counters().refusedRate, 900u);  // the burst is 500
}

TEST(RelayServerTest, ASilentDeviceIsDroppedAsADepartureAndAPingingOneStays) {
  RelayServerOptions options;
  options.silence = std::chrono::milliseconds(400);
  RunningRelay relay(options);
  RelayTransportOptions t;
  t.url = relay.Url();
  t.pingInterval = 0.1;
  RelayTransport pinging(t);
  pinging.Send(ConnectRequest{});
  pinging.Send(CreateRoomRequest{"R", {}});
  ServiceMessage m;
  int seen = 0;
  ASSERT_TRUE(WaitFor([&] {
    while (pinging.Receive(m))
      ++seen;
    return seen >= 3;  // connected, created, joined
  }));
  RawClient silent(relay.Port());
  silent.Join();
  silent.SendMessages({JoinRoomRequest{"R"}});
  ASSERT_TRUE(silent.NextMessage());

  std::vector<ServiceMessage> later;
  ASSERT_TRUE(WaitFor([&] {
    while (pinging.Receive(m))
      later.push_back(m);
    return relay.Counters().droppedSilent == 1;
  }));
  ASSERT_TRUE(WaitFor([&] {
    while (pinging.Receive(m))
      later.push_back(m);
    return later.size() >= 2;
  }));
  EXPECT_TRUE(std::holds_alternative<PlayerEntered>(later[0]));
  ASSERT_TRUE(std::holds_alternative<PlayerLeft>(later[1]));
  EXPECT_EQ(std::get<PlayerLeft>(later[1]).actor, 2);
  // Well past the silence limit, the pinging device is still there.
  WaitFor([] { return false; }, [&] { pinging.Poll(); }, 0.8);
  EXPECT_TRUE(pinging.IsOpen());
  EXPECT_EQ(relay.Counters().droppedSilent, 1u);
}

TEST(RelayServerTest, AReceiverThatCannotKeepUpIsLetGoAndTheOthersGoOn) {
  RelayServerOptions options;
  options.maxQueueBytes = 256 << 10;
  options.maxRate = 1000000;
  options.maxByteRate = options.byteBurst = 1u << 30;
  RunningRelay relay(options);
  RawClient sender(relay.Port());
  RawClient slow(relay.Port(), 4096);
  EnterRoom(sender, slow);
  RawClient fast(relay.Port());
  fast.Join();
  fast.SendMessages({JoinRoomRequest{"R"}});
  ASSERT_TRUE(fast.NextMessage());    // JoinedRoom
  ASSERT_TRUE(sender.NextMessage());  // PlayerEntered

  // 40,000 calls of about 600 bytes: far more than the slow receiver's socket and queue hold.
  constexpr int kCalls = 40000;
  int calls = 0, left = 0;
  auto readOne = [&] {
    auto got = fast.NextMessage();
    if (!got)
      return false;
    if (const auto* l = std::get_if<PlayerLeft>(&*got)) {
      EXPECT_EQ(l->actor, 2);
      ++left;
    } else if (std::holds_alternative<RemoteCallArrived>(*got)) {
      ++calls;
    }
    return true;
  };
  for (int batch = 0; batch < kCalls / 50; ++batch) {
    std::vector<ClientMessage> batchCalls;
    for (int i = 0; i < 50; ++i)
      batchCalls.push_back(Call(1001, batch * 50 + i, 600));
    sender.SendMessages(batchCalls);
    // The fast receiver catches up every 4 batches (about 120 KB), so what it has not read
    // stays below its queue limit even when a loaded machine leaves nothing in socket buffers.
    if (batch % 4 == 3) {
      while (calls < (batch + 1) * 50)
        ASSERT_TRUE(readOne()) << calls;
    }
  }
  while (left == 0)
    ASSERT_TRUE(readOne());
  EXPECT_EQ(calls, kCalls);  // nothing lost for the receiver that kept up
  EXPECT_EQ(relay.Counters().droppedSlow, 1u);
}

// A device that enters a room hears that it joined before any call made in the room, even while
// the room's other devices are sending calls from other threads of the relay the whole time.
TEST(RelayServerTest, AJoinerHearsItJoinedBeforeAnyCallInTheRoom) {
  RelayServerOptions options;
  options.maxRate = 1000000;
  options.threads = 5;
  RunningRelay relay(options);
  RawClient host(relay.Port());
  host.Join();
  host.SendMessages({CreateRoomRequest{"R", {}}});
  ASSERT_TRUE(host.NextMessage());  // CreatedRoom
  ASSERT_TRUE(host.NextMessage());  // JoinedRoom
  std::vector<std::unique_ptr<RawClient>> senders;
  for (int i = 0; i < 3; ++i) {
    senders.push_back(std::make_unique<RawClient>(relay.Port()));
    senders.back()->Join();
    senders.back()->SendMessages({JoinRoomRequest{"R"}});
    ASSERT_TRUE(senders.back()->NextMessage());  // JoinedRoom
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> flooding;
  for (int i = 0; i < 3; ++i)
    flooding.emplace_back([&, i] {
      // Each sender's calls stay a trickle compared with what its socket holds, so it never has
      // to read; only the joiners care what arrives.
      for (int n = 0; !stop.load() && n < 200000; ++n) {
        senders[static_cast<size_t>(i)]->SendMessages({Call(kViewIdsPerActor * (i + 2) + 1, n)});
        if (n % 64 == 63)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  int joins = 0, callFirst = 0;
  for (; joins < 300; ++joins) {
    RawClient joiner(relay.Port());
    joiner.Join();
    joiner.SendMessages({JoinRoomRequest{"R"}});
    auto first = joiner.NextMessage();
    ASSERT_TRUE(first);
    if (!std::holds_alternative<JoinedRoom>(*first))
      ++callFirst;
  }
  stop = true;
  for (auto& t : flooding)
    t.join();
  EXPECT_EQ(callFirst, 0) << "of " << joins << " joins";
  EXPECT_GT(relay.Counters().messagesIn, 1000u);  // the senders really were sending meanwhile
}

// Six devices spread over four loops of the relay's own enter one room and all call the room at
// once. With room affinity the joiners move to the room's loop and no call is queued by another
// loop's thread; without it most are. Either way each receiver gets every call, each sender's in
// the order sent.
TEST(RelayServerTest, ARoomsCallsStayOnItsLoopAndKeepEachSendersOrder) {
  constexpr int kDevices = 6, kFrames = 10, kPerFrame = 5;
  for (const bool affinity : {true, false}) {
    SCOPED_TRACE(affinity ? "affinity" : "no affinity");
    RelayServerOptions options;
    options.maxRate = 1000000;
    options.threads = 5;
    options.roomAffinity = affinity;
    RunningRelay relay(options);
    std::vector<std::unique_ptr<RawClient>> devices;
    for (int i = 0; i < kDevices; ++i) {
      devices.push_back(std::make_unique<RawClient>(relay.Port()));
      devices.back()->Join();
      devices.back()->SendMessages({i == 0 ? ClientMessage{CreateRoomRequest{"R", {}}}
                                           : ClientMessage{JoinRoomRequest{"R"}}});
      for (int n = 0; n < (i == 0 ? 2 : 1); ++n)  // (CreatedRoom,) JoinedRoom
        ASSERT_TRUE(devices.back()->NextMessage());
      for (int j = 0; j < i; ++j)
        ASSERT_TRUE(devices[static_cast<size_t>(j)]->NextMessage());  // PlayerEntered
    }
    // Placed in turn on loops 0 1 2 3 0 1, the room's creator on 0: four joiners move.
    const uint64_t wantMoved = affinity ? 4 : 0;
    ASSERT_TRUE(WaitFor([&] { return relay.Counters().movedToRoomLoop == wantMoved; }));
    const uint64_t acrossBefore = relay.Counters().queuedAcrossLoops;
    for (int f = 0; f < kFrames; ++f)
      for (int i = 0; i < kDevices; ++i) {
        std::vector<ClientMessage> frame;
        for (int k = 0; k < kPerFrame; ++k)
          frame.push_back(Call(kViewIdsPerActor * (i + 1) + 1, f * kPerFrame + k));
        devices[static_cast<size_t>(i)]->SendMessages(frame);
      }
    for (int i = 0; i < kDevices; ++i) {
      std::map<ActorNumber, int32_t> next;
      for (int n = 0; n < (kDevices - 1) * kFrames * kPerFrame; ++n) {
        auto m = devices[static_cast<size_t>(i)]->NextMessage();
        ASSERT_TRUE(m) << "device " << i << " after " << n << " calls";
        const auto* call = std::get_if<RemoteCallArrived>(&*m);
        ASSERT_TRUE(call);
        const int32_t value = std::get<int32_t>(call->call->args[0]);
        EXPECT_EQ(value, next[call->call->senderActor]++) << "from " << call->call->senderActor;
      }
    }
    const uint64_t across = relay.Counters().queuedAcrossLoops - acrossBefore;
    if (affinity)
      EXPECT_EQ(across, 0u);
    else
      EXPECT_GT(across, 0u);
  }
}

// Large calls within the message rate are stopped by the byte rate, with a notice; a deal start
// (a few KiB at once) is far below the burst, which the rate test above already sends.
TEST(RelayServerTest, TheByteRateStopsLargeCallsTheMessageRateLetsThrough) {
  RunningRelay relay;
  RawClient a(relay.Port()), b(relay.Port());
  EnterRoom(a, b);
  constexpr int kCalls = 20;  // 1.2 MB at once: 20 messages, far inside the message burst
  for (int i = 0; i < kCalls; ++i)
    a.SendMessages({Call(1001, i, 60000)});
  a.SendMessages({Call(1001, -1)});  // a small one still passes the bytes left
  auto got = a.NextMessage();
  ASSERT_TRUE(got);
  ASSERT_TRUE(std::holds_alternative<RequestRefused>(*got));
  EXPECT_EQ(std::get<RequestRefused>(*got).message, "Too many bytes; slow down.");
  int large = 0;
  for (;;) {
    auto m = b.NextMessage();
    ASSERT_TRUE(m);
    const auto* call = std::get_if<RemoteCallArrived>(&*m);
    ASSERT_NE(call, nullptr);
    if (std::get<int32_t>(call->call->args[0]) == -1)
      break;
    ++large;
  }
  // The burst holds four such calls; the refill while they arrive adds at most a couple.
  EXPECT_GE(large, 4);
  EXPECT_LE(large, 6);
  EXPECT_EQ(relay.Counters().refusedByteRate, static_cast<uint64_t>(kCalls - large));
  EXPECT_EQ(relay.Counters().refusedRate, 0u);
}

// With frames allowed above what a device accepts, a message that no device could receive is
// refused where it comes in, with the reason; the rest of its frame and the sender go on.
TEST(RelayServerTest, AMessageOverTheDeviceLimitIsRefusedUnderALargerFrameLimit) {
  RelayServerOptions options;
  options.maxFrame = 1 << 20;
  options.byteBurst = 1 << 20;
  RunningRelay relay(options);
  RawClient a(relay.Port()), b(relay.Port());
  EnterRoom(a, b);
  a.SendMessages({Call(1001, 1, 100000), Call(1001, 2, 30000), Call(1001, 3, 30000)});
  auto got = a.NextMessage();
  ASSERT_TRUE(got);
  ASSERT_TRUE(std::holds_alternative<RequestRefused>(*got));
  EXPECT_NE(std::get<RequestRefused>(*got).message.find(
                "is over the limit of " + std::to_string(kRelayMaxMessage) + " bytes"),
            std::string::npos)
      << std::get<RequestRefused>(*got).message;
  for (int expected : {2, 3}) {
    got = b.NextMessage();
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<RemoteCallArrived>(*got));
    EXPECT_EQ(std::get<int32_t>(std::get<RemoteCallArrived>(*got).call->args[0]), expected);
  }
  EXPECT_EQ(relay.Counters().refusedTooLarge, 1u);
}

// What the rules make too large to send (a join into a padded room) is never dropped unheard:
// either the write that padded it was refused, or the joiner is told and the operator sees it.
TEST(RelayServerTest, AMessageTheRelayCannotSendIsReportedNotDropped) {
  RunningRelay relay;
  RawClient a(relay.Port());
  a.Join();
  a.SendMessages({CreateRoomRequest{"R", {}}});
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(a.NextMessage());  // CreatedRoom, JoinedRoom
  bool writeRefused = false;
  for (const char* key : {"PadA", "PadB"}) {
    SetRoomPropertiesRequest write;
    write.properties.entries.push_back({key, WireScalar{std::string(40000, 'p')}});
    a.SendMessages({write});
    auto got = a.NextMessage();
    ASSERT_TRUE(got);
    writeRefused = writeRefused || std::holds_alternative<RequestRefused>(*got);
  }
  RawClient b(relay.Port());
  b.Join();
  b.SendMessages({JoinRoomRequest{"R"}});
  auto got = b.NextMessage();
  ASSERT_TRUE(got) << "the joiner heard nothing";
  if (writeRefused)
    return;  // the rules kept the room small: the join went out whole
  ASSERT_TRUE(std::holds_alternative<RequestRefused>(*got));
  EXPECT_NE(std::get<RequestRefused>(*got).message.find("it was not sent"), std::string::npos);
  EXPECT_GE(relay.Counters().droppedTooLarge, 1u);
  const auto logs = relay.Logs();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.find("\"event\":\"message_too_large\"") != std::string::npos;
  }));
}

// A device that sends nothing but garbage hears about a bounded number of its refusals; the
// rest are counted, and the connection still works once it behaves.
TEST(RelayServerTest, RefusalNoticesAreBoundedPerConnection) {
  RelayServerOptions options;
  options.maxRate = 1000000;  // only the notices are bounded here
  RunningRelay relay(options);
  RawClient c(relay.Port());
  c.Join(2);  // unnumbered frames, so each bad one is taken on its own
  constexpr int kFrames = 2000;
  for (int i = 0; i < kFrames; ++i)
    c.Write({5, 3, 200, 0xFF, 0xFF});
  // One frame of many bad messages is one notice too.
  Bytes many{5};
  for (int i = 0; i < 500; ++i)
    many.insert(many.end(), {3, 200, 0xFF, 0xFF});
  c.Write(many);
  c.SendMessages({JoinLobbyRequest{}});
  int notices = 0;
  for (;;) {
    auto got = c.NextMessage();
    ASSERT_TRUE(got);
    if (std::holds_alternative<JoinedLobby>(*got))
      break;
    ASSERT_TRUE(std::holds_alternative<RequestRefused>(*got));
    ++notices;
  }
  EXPECT_GE(notices, static_cast<int>(kRelayNoticeBurst));
  EXPECT_LE(notices, static_cast<int>(kRelayNoticeBurst) + 8);  // and a second or two of refill
  const auto counters = relay.Counters();
  EXPECT_EQ(counters.refusedMalformed, static_cast<uint64_t>(kFrames + 500));
  EXPECT_EQ(counters.noticesHeld, static_cast<uint64_t>(kFrames + 1 - notices));
}

std::string RelayBinary() {
  return THREECARD_RELAY_BINARY;
}

// Runs the relay executable with `args`; returns its exit status and what it printed.
struct Run {
  int status = -1;
  std::string out;
};
// With `withErrors`, what it wrote on standard error comes first (it writes nothing else then).
Run RunRelay(const std::string& args, bool withErrors = false) {
  Run r;
  FILE* p =
      popen((RelayBinary() + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    r.out.append(buf, n);
  r.status = WEXITSTATUS(pclose(p));
  return r;
}

// Every bad command line is a usage error, named on the first line, before anything starts.
TEST(RelayServerTest, CommandLineConventions) {
  EXPECT_EQ(RunRelay("--help").status, 0);
  auto version = RunRelay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("threecard-relay"), std::string::npos);
  struct Case {
    const char* args;
    const char* errStart;
  };
  const Case usage[] = {
      {"--bogus", "error: The following argument was not expected: --bogus"},
      {"--port", "error: --port: 1 required"},
      {"--port nope", "error: Could not convert: --port = nope"},
      {"--port 70000", "error: Could not convert: --port = 70000"},
      {"--max-frame 10", "error: --max-frame: Value 10 not in range"},
      {"--threads 0", "error: --threads: Value 0 not in range"},
      {"--tls-cert /dev/null", "error: --tls-cert and --tls-key go together"},
      {"--room-affinity", "error: --room-affinity: 1 required"},
      {"--room-affinity maybe", "error: Could not convert: --room-affinity = maybe"},
      {"--no-resume=maybe", "error: Could not convert: --no-resume = maybe"},
      {"--resume-window-ms -1", "error: --resume-window-ms: Value -1 not in range"},
      {"--resume-window-ms", "error: --resume-window-ms: 1 required"},
      {"--master-grace-ms 600001", "error: --master-grace-ms: Value 600001 not in range"},
      {"--replay-bytes 10", "error: --replay-bytes: Value 10 not in range"},
      // Read as it stands, it would wrap round to the largest number.
      {"--open-files -1", "error: --open-files: -1 is not a whole number"},
      {"--node-id a", "error: --node-id and --advertise go with --nats"},
      {"--nats nats://127.0.0.1:1 --advertise ws://x:1", "error: --nats needs --node-id"},
      // An address devices could not be sent to.
      {"--nats nats://127.0.0.1:1 --node-id a --advertise ws://",
       "error: --advertise: not a relay address: ws://"},
      {"--nats nats://127.0.0.1:1 --node-id a --advertise ws://:4000",
       "error: --advertise: not a relay address: ws://:4000"},
      {"--nats nats://127.0.0.1:1 --node-id a --advertise ws://x:",
       "error: --advertise: not a relay address: ws://x:"},
      {"--nats nats://127.0.0.1:1 --node-id a --advertise http://x:1",
       "error: --advertise: the relay address must start with ws:// or wss://"},
  };
  for (const Case& c : usage) {
    // A command line let through fails at its key instead of serving on.
    const auto run = RunRelay(std::string("--deal-key /nonexistent/relay.key ") + c.args, true);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out.rfind(c.errStart, 0), 0u) << c.args << ": " << run.out;
  }
  EXPECT_EQ(RunRelay("--host not-an-address").status, 1);
}

// A load run, not a CI test: it holds two sockets per table in this one process (relay and
// hosts), so the table count (THREECARD_LOBBY_TABLES, 20,000 unless set) must fit the open-file
// limit. Run with --gtest_also_run_disabled_tests and a filter on its name; it prints how long
// the newcomer waited for its whole list.
TEST(RelayServerTest, DISABLED_ANewcomerGetsTheListOf20000TablesWithinASecond) {
  const char* count = std::getenv("THREECARD_LOBBY_TABLES");
  const int kTables = count ? std::atoi(count) : 20000;
  RelayServerOptions options;
  options.silence = std::chrono::minutes(10);  // the hosts below never ping
  RunningRelay relay(options);
  // The hosts only write, all on one io_context, so each costs this process one socket.
  asio::io_context io;
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> hosts;
  const int stakes[] = {10, 50, 100, 500, 1000};
  for (int t = 0; t < kTables; ++t) {
    auto& ws = *hosts.emplace_back(std::make_unique<websocket::stream<tcp::socket>>(io));
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.Port()));
    ws.handshake("127.0.0.1", "/");
    ws.binary(true);
    ws.write(asio::buffer(RelayProtocol::Encode(RelayHello{})));
    RoomOptions table;
    table.maxPlayers = 6;
    table.customProperties.Set("Money", std::to_string(stakes[t % 5]));
    table.customProperties.Set("Scene", std::string("Game"));
    table.customProperties.Set("GameStarted", false);
    table.lobbyProperties = {"Money", "Scene", "GameStarted"};
    Bytes frame;
    RelayProtocol::BeginMessages(frame);
    RelayProtocol::AppendMessage(ClientMessage{ConnectRequest{}}, frame);
    RelayProtocol::AppendMessage(
        ClientMessage{CreateRoomRequest{"MyRoom " + std::to_string(t), table}}, frame);
    ws.write(asio::buffer(frame));
  }
  ASSERT_TRUE(
      WaitFor([&] { return relay.Counters().rooms == static_cast<uint64_t>(kTables); }, {}, 60));

  RawClient newcomer(relay.Port());
  newcomer.Join();
  const auto start = std::chrono::steady_clock::now();
  newcomer.SendMessages({JoinLobbyRequest{}});
  size_t entries = 0, parts = 0;
  bool complete = false;
  while (!complete) {
    auto m = newcomer.NextMessage();
    ASSERT_TRUE(m);
    if (const auto* part = std::get_if<RoomListChanges>(&*m)) {
      ++parts;
      entries += part->rooms->size();
      complete = part->complete;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d tables: the newcomer held the whole list after %.3f s (%zu entries, %zu parts)\n",
              kTables, seconds, entries, parts);
  EXPECT_EQ(entries, static_cast<size_t>(kTables));
  EXPECT_LT(seconds, 1.0);
}

// Resident memory of a process, in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

// The sanitizer's allocator holds freed memory in a quarantine of some hundreds of MB and hands
// free pages back to the system only every few seconds: a relay that frees all it should would
// look as if it kept it. This relay gets no quarantine and gives pages back at once, so what it
// still holds after its devices have gone is what it did not free.
struct ReturningAllocator {
  ReturningAllocator() {
    if (!THREECARD_ASAN)
      return;
    if (const char* was = std::getenv("ASAN_OPTIONS"))
      before = was;
    const std::string options = (before ? *before + ":" : std::string()) +
                                "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:"
                                "allocator_release_to_os_interval_ms=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  ~ReturningAllocator() {
    if (!THREECARD_ASAN)
      return;
    if (before)
      setenv("ASAN_OPTIONS", before->c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
  }
  std::optional<std::string> before;
};

// Devices that fill the object cache with large creations pin no more than its byte caps, and
// the relay gives the memory back once they have gone.
TEST(RelayServerTest, HostileCachingDevicesPinLittleAndTheMemoryComesBack) {
  RelayProcess relay = [] {
    ReturningAllocator allocator;  // the relay's environment, taken when it starts
    return RelayProcess({});
  }();
  const pid_t pid = relay.Pid();
  const uint16_t port = relay.Port();

  auto large = [](ViewId view) {
    auto creation = std::make_shared<NetworkCreation>();
    creation->viewId = view;
    creation->templateName = "PlayerController 1";
    creation->data = {Bytes(60 * 1000, static_cast<uint8_t>(view))};
    return creation;
  };
  // Eight devices with one large object each first, so what eight connections carrying large
  // frames cost once (their buffers, the network threads' own caches) is in the start.
  {
    std::vector<std::unique_ptr<RawClient>> honest;
    for (int i = 0; i < 8; ++i) {
      auto& c = honest.emplace_back(std::make_unique<RawClient>(port));
      c->Join();
      c->SendMessages({CreateRoomRequest{"Table " + std::to_string(i), {}}});
      c->SendMessages({CreateObjectRequest{large(kViewIdsPerActor + 1)}});
      ASSERT_TRUE(c->NextMessage());
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long start = ResidentKiB(pid);
  ASSERT_GT(start, 0);
  {
    std::vector<std::unique_ptr<RawClient>> hostile;
    for (int i = 0; i < 8; ++i) {
      auto& c = hostile.emplace_back(std::make_unique<RawClient>(port));
      c->Join();
      c->SendMessages({CreateRoomRequest{"Cache " + std::to_string(i), {}}});
      for (int n = 1; n <= 64; ++n)
        c->SendMessages({CreateObjectRequest{large(kViewIdsPerActor + n)}});
    }
    // Each device hears that its creations past its share were refused.
    for (auto& c : hostile) {
      bool refused = false;
      for (int i = 0; i < 20 && !refused; ++i) {
        auto m = c->NextMessage();
        ASSERT_TRUE(m);
        if (const auto* r = std::get_if<RequestRefused>(&*m))
          refused = r->message.find("networked objects would take") != std::string::npos;
      }
      EXPECT_TRUE(refused);
    }
    const long held = ResidentKiB(pid);
    // Eight devices' shares of the cache, and room to spare for their connections' buffers.
    EXPECT_LT(held - start, static_cast<long>(8 * kMaxCachedBytesPerPlayer / 1024 + 8 * 1024))
        << "start " << start << " KiB, held " << held << " KiB";
  }
  long after = 0;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = ResidentKiB(pid);
    if (after <= start + start / 10)
      break;
  }
  EXPECT_LE(after, start + start / 10) << "start " << start << " KiB, after " << after << " KiB";
}

TEST(RelayServerTest, SigtermClosesEverySessionWithAReasonAndExitsZero) {
  RelayProcess relay({});
  const auto url = relay.Url();
  ASSERT_EQ(url.rfind("ws://127.0.0.1:", 0), 0u) << relay.Announce();

  RelayTransportOptions t;
  t.url = url;
  RelayTransport device(t);
  device.Send(ConnectRequest{});
  ServiceMessage m;
  ASSERT_TRUE(WaitFor([&] { return device.Receive(m); }));
  EXPECT_TRUE(std::holds_alternative<ConnectedToMaster>(m));

  kill(relay.Pid(), SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return device.Receive(m); }));
  ASSERT_TRUE(std::holds_alternative<Disconnected>(m));
  EXPECT_EQ(std::get<Disconnected>(m).reason, "The relay is shutting down.");
  EXPECT_EQ(relay.Wait(), 0);
  const std::string logs = relay.Log();
  const auto last = logs.substr(logs.rfind('\n', logs.size() - 2) + 1);
  const auto counters = nlohmann::json::parse(last);
  EXPECT_EQ(counters["counters"]["accepted"], 1);
  EXPECT_EQ(counters["counters"]["messages_in"], 1);
}

std::vector<nlohmann::json> LogLines(const std::string& log) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Out of descriptors, the relay waits before accepting again instead of retrying at once: it
// stays nearly idle, logs a line now and then with how many attempts failed, and serves again
// once descriptors are free.
TEST(RelayServerTest, AtTheDescriptorLimitTheAcceptLoopBacksOff) {
  if (THREECARD_ASAN)
    GTEST_SKIP()
        << "the sanitizer's runtime holds descriptors of its own; the normal build runs this";
  RelayProcess relay({"--open-files", "40", "--threads", "2"});
  asio::io_context io;
  std::vector<tcp::socket> held;
  for (int i = 0; i < 80; ++i) {
    held.emplace_back(io);
    beast::error_code ec;
    held.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.Port()), ec);
  }
  const double cpuBefore = relay.CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double cpu = relay.CpuSeconds() - cpuBefore;
  EXPECT_LT(cpu, 0.3) << "the accept loop spins";
  const auto log = relay.Log();
  EXPECT_LT(log.size(), 2000u) << log.substr(0, 2000);
  int failedLines = 0;
  for (const auto& line : LogLines(log))
    if (line.value("event", "") == "accept_failed") {
      ++failedLines;
      EXPECT_GE(line.at("count").get<int>(), 1);
    }
  EXPECT_GE(failedLines, 1);
  EXPECT_LE(failedLines, 2);

  held.clear();
  RawClient after(relay.Port());  // accepted again, and served
  after.Join();
  EXPECT_EQ(relay.Terminate(), 0);
  const auto lines = LogLines(relay.Log());
  ASSERT_FALSE(lines.empty());
  EXPECT_GT(lines.back().at("counters").at("accept_failed").get<int>(), 1);
}

// A device that never answers the close still leaves with a logged departure, like the others,
// and the counters line comes after every one of them.
TEST(RelayServerTest, SigtermLogsEveryDepartureAndTheCountersLast) {
  RelayProcess relay({});
  std::vector<std::unique_ptr<RawClient>> devices;
  for (int i = 0; i < 3; ++i) {
    devices.push_back(std::make_unique<RawClient>(relay.Port()));
    devices.back()->Join();
  }
  // Nobody reads: none of them answers the close, so the grace runs out for all three.
  EXPECT_EQ(relay.Terminate(), 0);
  const auto lines = LogLines(relay.Log());
  ASSERT_FALSE(lines.empty());
  std::set<int> departed;
  for (const auto& line : lines)
    if (line.value("event", "") == "disconnected")
      departed.insert(line.at("client").get<int>());
  EXPECT_EQ(departed, (std::set<int>{1, 2, 3}));
  ASSERT_TRUE(lines.back().contains("counters")) << lines.back().dump();
  EXPECT_EQ(lines.back()["counters"]["accepted"], 3);
  EXPECT_EQ(lines.back()["counters"]["connections"], 0);
}

}  // namespace
}  // namespace servers::relay
