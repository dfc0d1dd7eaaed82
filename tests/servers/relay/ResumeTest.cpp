#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "RelayFixtures.h"
#include "RelayTestKit.h"
#include "servers/relay/ReplayBuffer.h"
#include "servers/relay/RoomDirectory.h"

namespace servers::relay {
namespace {

using namespace testkit;

RemoteCallRequest Call(int32_t value) {
  auto call = std::make_shared<RemoteCall>();
  call->viewId = 1001;
  call->name = "Ping";
  call->args = {value};
  return RemoteCallRequest{call};
}

int32_t ValueOf(const ServiceMessage& m) {
  const auto* arrived = std::get_if<RemoteCallArrived>(&m);
  if (!arrived || arrived->call->args.empty() ||
      !std::holds_alternative<int32_t>(arrived->call->args[0]))
    return -1;
  return std::get<int32_t>(arrived->call->args[0]);
}

RelayServerOptions Short() {
  RelayServerOptions o;
  o.resume = true;
  o.resumeWindow = std::chrono::milliseconds(1500);
  o.masterGrace = std::chrono::milliseconds(60000);
  return o;
}

// Nothing but `want` calls arrive, in order, at `c`; PlayerLeft or anything else fails.
void ExpectCalls(RawClient& c, int from, int to) {
  for (int v = from; v <= to; ++v) {
    auto m = c.NextMessage();
    ASSERT_TRUE(m) << "missing call " << v;
    ASSERT_EQ(ValueOf(*m), v) << MessageName(*m);
  }
}

// The reason of the refusal `c` reads next, or what it read instead.
std::string RefusalOf(RawClient& c) {
  auto frame = c.Read();
  if (!frame)
    return "(closed without an answer)";
  RelayNotResumed no;
  if (!RelayProtocol::Decode(*frame, no))
    return "(a frame of kind " + std::to_string(int(RelayProtocol::KindOf(*frame))) +
           ", not a refusal)";
  return no.reason;
}

// What a new link that presents `token` and `last` is refused for.
std::string RefusalOf(RunningRelay& relay, const std::string& token, uint64_t last) {
  RawClient c(relay.Port());
  c.Resume(token, last);
  return RefusalOf(c);
}

// A relay with `options` and two devices at its room "R", `a` its master.
struct AtTable {
  explicit AtTable(const RelayServerOptions& options = Short())
      : relay(options), a(relay.Port()), b(relay.Port()) {
    EnterRoom(a, b);
  }
  RunningRelay relay;
  RawClient a, b;
};

// What a device whose link went holds to take its seat up again.
struct AwaySession {
  std::string token;
  uint64_t last = 0;
};

// `b`'s link cut, then calls `from` to `to` sent by `a` while it is away.
AwaySession CutAndSend(RawClient& a, RawClient& b, int from, int to) {
  b.Cut();
  for (int i = from; i <= to; ++i)
    a.SendMessages({Call(i)});
  return {b.Token(), b.LastSeq()};
}

TEST(ReplayBufferTest, HoldsWhatWasNotAcknowledgedWithinItsLimits) {
  auto msg = [](size_t n) { return std::make_shared<const Bytes>(n, uint8_t{1}); };
  ReplayBuffer b(3, 1 << 20);
  for (int i = 0; i < 3; ++i)
    b.Push(msg(10));
  EXPECT_TRUE(b.Holds(0));   // everything from 1 on
  EXPECT_FALSE(b.Holds(4));  // never sent
  b.Push(msg(10));           // 4 pushes 1 out, unacknowledged
  EXPECT_FALSE(b.Holds(0));
  EXPECT_TRUE(b.Holds(1));
  EXPECT_EQ(b.DroppedUpTo(), 1u);
  b.Ack(3);
  EXPECT_EQ(b.Count(), 1u);
  EXPECT_FALSE(b.Holds(2));  // acknowledged past it: the device cannot claim less
  EXPECT_TRUE(b.Holds(3));
  EXPECT_TRUE(b.Holds(4));  // nothing to send, and that is whole
  b.Ack(99);                // past what was sent: only what was sent
  EXPECT_EQ(b.NextSeq(), 5u);
  EXPECT_TRUE(b.Holds(4));
  // Bytes count with their overhead; one message over the limit is not kept at all.
  ReplayBuffer small(100, 2 * (10 + kRelayReplayOverhead));
  small.Push(msg(10));
  small.Push(msg(10));
  EXPECT_EQ(small.Bytes(), 2 * (10 + kRelayReplayOverhead));
  small.Push(msg(10));
  EXPECT_EQ(small.Count(), 2u);
  small.Push(msg(500));
  EXPECT_EQ(small.Count(), 0u);
  EXPECT_EQ(small.Bytes(), 0u);
  EXPECT_EQ(small.DroppedUpTo(), 4u);
}

// A device back within the window gets every message it missed, in order, then live traffic;
// the others never see it leave. At once, after 1 s, and just inside the window.
TEST(ResumeTest, ADeviceBackWithinTheWindowMissesNothingAndNeverLeaves) {
  for (int awayMs : {0, 1000, 1400}) {
    SCOPED_TRACE(awayMs);
    RunningRelay relay(Short());
    RawClient a(relay.Port());
    auto b = std::make_unique<RawClient>(relay.Port());
    EnterRoom(a, *b);
    a.SendMessages({Call(1)});
    ExpectCalls(*b, 1, 1);
    const std::string token = b->Token();
    const uint64_t last = b->LastSeq();
    b->Cut();
    a.SendMessages({Call(2), Call(3)});
    std::this_thread::sleep_for(std::chrono::milliseconds(awayMs));
    a.SendMessages({Call(4)});
    RawClient back(relay.Port());
    back.Resume(token, last);
    a.SendMessages({Call(5)});
    ExpectCalls(back, 2, 5);
    ASSERT_TRUE(back.Resumed());
    EXPECT_NE(back.Resumed()->token, token);  // spent
    // What it sends is heard as the same player's, and `a` never saw it go.
    back.SendMessages({Call(6)});
    ExpectCalls(a, 6, 6);
    const auto c = relay.Counters();
    EXPECT_EQ(c.resumes, 1u);
    if (awayMs > 0) {  // at once, the relay may not have sent the old link the calls yet
      EXPECT_GE(c.replayed, 3u);
    }
    b.reset();
  }
}

// The window counts from the drop, not from the last thing the device happened to send: a device
// quiet for most of a ping interval before its link went still has the whole window, and one
// away for longer than the window after that is not resumed. (Window 1.5 s here; the device was
// last heard a second before the drop.)
TEST(ResumeTest, TheWindowCountsFromTheDropNotFromTheLastWordHeard) {
  for (const int awayMs : {1200, 1900}) {
    SCOPED_TRACE(awayMs);
    AtTable t;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));  // b says nothing meanwhile
    const std::string token = t.b.Token();
    const uint64_t last = t.b.LastSeq();
    t.b.Cut();
    std::this_thread::sleep_for(std::chrono::milliseconds(awayMs));
    RawClient back(t.relay.Port());
    back.Resume(token, last);
    t.a.SendMessages({Call(1)});
    if (awayMs < 1500) {
      ExpectCalls(back, 1, 1);
      EXPECT_TRUE(back.Resumed());
    } else {
      EXPECT_EQ(RefusalOf(back), "the resume window has passed");
    }
  }
}

TEST(ResumeTest, AWrongOrSpentTokenIsNotResumedAndTheSeatIsUntouched) {
  AtTable t;
  const std::string first = t.b.Token();
  t.b.Cut();
  RawClient back(t.relay.Port());
  back.Resume(first, t.b.LastSeq());
  t.a.SendMessages({Call(1)});
  ExpectCalls(back, 1, 1);
  // Heard on its new link: the token it came back with is spent.
  back.SendMessages({Call(9)});
  ExpectCalls(t.a, 9, 9);

  struct Case {
    const char* name;
    std::string token;
  };
  for (const Case& c : {Case{"wrong", std::string(kRelayResumeTokenBytes, 'x')},
                        Case{"spent", first}, Case{"empty", std::string()}}) {
    RawClient thief(t.relay.Port());
    thief.Resume(c.token, 0);
    EXPECT_EQ(RefusalOf(thief), "the token is unknown") << c.name;
    EXPECT_FALSE(thief.Read()) << c.name;  // then closed
  }
  // The rightful device still holds its seat.
  t.a.SendMessages({Call(2)});
  ExpectCalls(back, 2, 2);
  EXPECT_EQ(t.relay.Counters().resumeFailedUnknown, 3u);
}

TEST(ResumeTest, AnOverflowingBufferOrAPassedWindowIsADepartureAndNotResumed) {
  struct Case {
    const char* name;
    int calls;
    int waitMs;
    const char* reason;
  };
  for (const Case& c : {Case{"overflow", 40, 0, "the replay buffer overflowed"},
                        Case{"window", 1, 1700, "the resume window has passed"}}) {
    SCOPED_TRACE(c.name);
    auto o = Short();
    o.replayMessages = 16;
    AtTable t(o);
    CutAndSend(t.a, t.b, 0, c.calls - 1);
    // The others see it leave, as soon as its seat cannot be whole again.
    auto left = t.a.NextMessage();
    ASSERT_TRUE(left);
    ASSERT_TRUE(std::holds_alternative<PlayerLeft>(*left)) << MessageName(*left);
    EXPECT_EQ(std::get<PlayerLeft>(*left).actor, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
    EXPECT_EQ(RefusalOf(t.relay, t.b.Token(), t.b.LastSeq()), c.reason);
    // Counted under the reason it was given, whether the sweep or the resume found it.
    const auto counted = t.relay.Counters();
    EXPECT_EQ(counted.resumes, 0u);
    EXPECT_EQ(std::string(c.name) == "overflow" ? counted.resumeFailedOverflow
                                                : counted.resumeFailedWindow,
              1u);
    EXPECT_EQ(counted.resumeFailedOverflow + counted.resumeFailedWindow, 1u);
  }
}

// A link lost in the middle of a replay is taken up from the last message the device holds:
// the rest follow, none twice (the raw device checks every number).
TEST(ResumeTest, ADropDuringAReplayResumesFromWhereTheReplayStopped) {
  RunningRelay relay(Short());
  RawClient a(relay.Port());
  RawClient b(relay.Port());
  EnterRoom(a, b);
  CutAndSend(a, b, 1, 30);
  auto first = std::make_unique<RawClient>(relay.Port());
  first->Resume(b.Token(), b.LastSeq());
  ExpectCalls(*first, 1, 10);
  // What it read has numbers up to LastSeq; a frame may have carried more, which it drops.
  const uint64_t got = first->LastSeq();
  const int64_t extra = static_cast<int64_t>(got - b.LastSeq()) - 10;
  ASSERT_GE(extra, 0);
  const std::string token = first->Resumed()->token;
  first->Cut();
  RawClient second(relay.Port());
  second.Resume(token, got);
  // Under load the first connection may have read every call already: the second then has
  // nothing to replay, but is still resumed. The last calls may also still be on their way
  // through the relay as the second resumes: they then follow the replay as live traffic. Either
  // way the replay is what the buffer held past `got`, and every call comes once, in order.
  ASSERT_TRUE(second.AwaitResumed());
  EXPECT_LE(second.Resumed()->replaying, 30 - 10 - static_cast<uint64_t>(extra));
  ExpectCalls(second, 11 + static_cast<int>(extra), 30);
  EXPECT_EQ(relay.Counters().resumes, 2u);
}

// What the relay already took from the device is not handled twice when the device sends it
// again after a resume.
TEST(ResumeTest, MessagesTheRelayAlreadyHadAreNotDeliveredTwice) {
  AtTable t;
  t.b.SendMessages({Call(1), Call(2)});  // b's numbers 3 and 4 (after connect and join)
  ExpectCalls(t.a, 1, 2);
  t.b.Cut();
  RawClient back(t.relay.Port());
  back.Resume(t.b.Token(), t.b.LastSeq());
  t.a.SendMessages({Call(100)});
  ExpectCalls(back, 100, 100);
  ASSERT_TRUE(back.Resumed());
  EXPECT_EQ(back.Resumed()->lastReceived, 4u);
  back.SendMessages({Call(2), Call(3)}, 4);  // 2 again under its number, then a new one
  ExpectCalls(t.a, 3, 3);
}

// A link whose traffic is held (the relay has seen nothing of the loss) is replaced by the
// resumed one: the old connection ends, and it is no departure.
TEST(ResumeTest, AResumeTakesOverAConnectionTheRelayStillThinksOpen) {
  AtTable t;
  t.a.SendMessages({Call(1)});
  ExpectCalls(t.b, 1, 1);
  RawClient back(t.relay.Port());
  back.Resume(t.b.Token(), t.b.LastSeq());
  t.a.SendMessages({Call(2)});
  ExpectCalls(back, 2, 2);
  EXPECT_FALSE(t.b.Read());  // the old link is closed by the relay
  t.a.SendMessages({Call(3)});
  ExpectCalls(back, 3, 3);
  back.SendMessages({Call(4)});
  ExpectCalls(t.a, 4, 4);  // no PlayerLeft before it
}

// The table cannot wait the whole window for its host: after the grace another player is
// master, and the host that comes back hears it and is a guest.
TEST(ResumeTest, AnAwayMasterHandsTheRoleOnAfterTheGraceAndReturnsAsAGuest) {
  auto o = Short();
  o.masterGrace = std::chrono::milliseconds(200);
  AtTable t(o);
  t.a.Cut();
  auto m = t.b.NextMessage();
  ASSERT_TRUE(m);
  ASSERT_TRUE(std::holds_alternative<MasterSwitched>(*m)) << MessageName(*m);
  EXPECT_EQ(std::get<MasterSwitched>(*m).newMaster, 2);
  RawClient back(t.relay.Port());
  back.Resume(t.a.Token(), t.a.LastSeq());
  m = back.NextMessage();
  ASSERT_TRUE(m);
  ASSERT_TRUE(std::holds_alternative<MasterSwitched>(*m)) << MessageName(*m);
  EXPECT_EQ(std::get<MasterSwitched>(*m).newMaster, 2);
  t.b.SendMessages({Call(7)});
  ExpectCalls(back, 7, 7);  // still at the table
}

// Devices of the versions before keep today's behaviour: numbered nothing, a lost link is a
// departure at once, and no resume can take their seat.
TEST(ResumeTest, AnOlderDeviceIsUnnumberedAndItsLostLinkIsADeparture) {
  RunningRelay relay(Short());
  RawClient a(relay.Port());
  RawClient old(relay.Port());
  a.Join();
  a.SendMessages({CreateRoomRequest{"R", {}}});
  ASSERT_TRUE(a.NextMessage());
  ASSERT_TRUE(a.NextMessage());
  old.Hello(2);
  auto welcome = old.Read();
  ASSERT_TRUE(welcome);
  RelayWelcome w;
  ASSERT_TRUE(RelayProtocol::Decode(*welcome, w));
  EXPECT_EQ(w.version, 2);
  EXPECT_TRUE(w.token.empty());
  old.SendMessages({ConnectRequest{}, JoinRoomRequest{"R"}});
  auto frame = old.Read();
  ASSERT_TRUE(frame);
  EXPECT_EQ(RelayProtocol::KindOf(*frame), uint8_t(RelayFrameKind::Messages));
  ASSERT_TRUE(a.NextMessage());  // PlayerEntered
  old.Cut();
  auto left = a.NextMessage();
  ASSERT_TRUE(left);
  EXPECT_TRUE(std::holds_alternative<PlayerLeft>(*left)) << MessageName(*left);
  EXPECT_EQ(relay.Counters().away, 0u);
}

// A link can go between the device's resume and the relay's answer: the device never had the new
// token and comes back with the one it presented. That is still its session, taken up from what
// the device holds; once the device is heard on the new link, the old token is spent.
TEST(ResumeTest, AResumeWhoseAnswerNeverArrivedIsTakenUpAgainWithTheSameToken) {
  AtTable t;
  const auto [token, last] = CutAndSend(t.a, t.b, 1, 5);
  {
    RawClient lost(t.relay.Port());
    lost.Resume(token, last);
    ASSERT_TRUE(WaitFor([&] { return t.relay.Counters().resumes == 1; }));
    lost.Cut();  // the answer and the replay are never read
  }
  RawClient again(t.relay.Port());
  again.Resume(token, last);
  ASSERT_TRUE(again.AwaitResumed());
  ExpectCalls(again, 1, 5);
  t.a.SendMessages({Call(6)});
  ExpectCalls(again, 6, 6);
  again.SendMessages({Call(7)});
  ExpectCalls(t.a, 7, 7);  // no PlayerLeft before it
  EXPECT_EQ(RefusalOf(t.relay, token, last), "the token is unknown");
  t.a.SendMessages({Call(8)});
  ExpectCalls(again, 8, 8);
}

// A room that ends on this relay (another node holds it now) takes its away devices with it: one
// that comes back is told it was not resumed, and never plays on alone in the room left here.
// The devices the relay closes leave at once; none is kept for a resume.
class EndingDirectory final : public RoomDirectory {
 public:
  void Attach(Host host) override {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
  }
  void Detach() override {}
  Placement PlaceNewRoom(const std::string&) override { return {Placement::Kind::Here, "", ""}; }
  Placement Locate(const std::string&) override { return {Placement::Kind::Refused, "", "No."}; }
  void End(const std::string& room) {
    std::lock_guard lock(mutex_);
    host_.endRoom(room, "This table moved to another server.");
  }

 private:
  std::mutex mutex_;
  Host host_;
};

TEST(ResumeTest, AnAwayDeviceOfARoomThatEndsHereIsNotResumed) {
  auto directory = std::make_shared<EndingDirectory>();
  auto o = Short();
  o.directory = directory;
  AtTable t(o);
  t.b.Cut();
  ASSERT_TRUE(WaitFor([&] { return t.relay.Counters().away == 1; }));
  directory->End("R");
  for (int i = 0; i < 4 && t.a.NextMessage(); ++i) {
  }
  EXPECT_FALSE(t.a.NextMessage());
  EXPECT_EQ(t.a.CloseReason(), "This table moved to another server.");
  EXPECT_EQ(RefusalOf(t.relay, t.b.Token(), t.b.LastSeq()), "its table ended on this relay");
  // The device the relay closed has left too, at once: nothing is kept of the room.
  EXPECT_TRUE(WaitFor([&] { return t.relay.Counters().rooms == 0; }, {}, 1.0));
  const auto c = t.relay.Counters();
  EXPECT_EQ(c.resumes, 0u);
  EXPECT_EQ(c.away, 0u);
  EXPECT_EQ(c.resumeFailedEnded, 1u);
}

// A window longer than the silence limit keeps a device the relay dropped for silence: a stop
// then ends that session too, promptly, with its departure logged and the counters line last.
TEST(ResumeTest, AStopEndsSessionsKeptPastASilenceDropWithTheCountersLast) {
  auto o = Short();
  o.silence = std::chrono::milliseconds(300);
  o.resumeWindow = std::chrono::milliseconds(5000);
  AtTable t(o);  // then neither says anything
  ASSERT_TRUE(WaitFor([&] { return t.relay.Counters().away == 2; }, {}, 2));
  const auto start = std::chrono::steady_clock::now();
  t.relay.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  std::set<int> silent, ended;
  const auto logs = t.relay.Logs();
  for (const auto& line : logs) {
    const auto j = nlohmann::json::parse(line);
    if (j.value("reason", "") == "silent for too long")
      silent.insert(j.at("client").get<int>());
    if (j.value("event", "") == "session_ended")
      ended.insert(j.at("client").get<int>());
  }
  EXPECT_EQ(silent, (std::set<int>{1, 2}));
  EXPECT_EQ(ended, (std::set<int>{1, 2}));
  ASSERT_FALSE(logs.empty());
  const auto last = nlohmann::json::parse(logs.back());
  ASSERT_TRUE(last.contains("counters")) << logs.back();
  EXPECT_EQ(last["counters"]["away"], 0);
  EXPECT_EQ(last["counters"]["connections"], 0);
}

// With resume turned off a device still gets a token (its messages are numbered), but coming back
// with it on a new link, while the relay still holds the old one, is no resume: the device is a
// newcomer and the others see the old seat leave.
TEST(ResumeTest, ARelayWithResumeOffTakesNoResumeEvenOfALinkItNeverSawGo) {
  auto o = Short();
  o.resume = false;
  AtTable t(o);
  RawClient back(t.relay.Port());
  back.Resume(t.b.Token(), t.b.LastSeq());  // b's link is still open: its traffic was held
  EXPECT_EQ(RefusalOf(back), "this relay does not resume sessions");
  auto left = t.a.NextMessage();
  ASSERT_TRUE(left);
  ASSERT_TRUE(std::holds_alternative<PlayerLeft>(*left)) << MessageName(*left);
  EXPECT_EQ(std::get<PlayerLeft>(*left).actor, 2);
  EXPECT_EQ(t.relay.Counters().resumes, 0u);
}

// A device cannot tell whether the relay let its held link go for silence before it came back:
// its window counts from the same drop moment either way. (Window and silence limit equal here,
// as by default; the device comes back after the silence drop, well inside a window counted from
// it, but past one counted from its last word.)
TEST(ResumeTest, ALinkLetGoForSilenceKeepsTheWindowOfOneSeenToClose) {
  auto o = Short();
  o.silence = std::chrono::milliseconds(600);
  o.resumeWindow = std::chrono::milliseconds(600);
  AtTable t(o);  // then neither says anything
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  RawClient back(t.relay.Port());
  back.Resume(t.b.Token(), t.b.LastSeq());
  ASSERT_TRUE(back.AwaitResumed()) << CountersJson(t.relay.Counters());
  EXPECT_EQ(t.relay.Counters().resumes, 1u);
}

// A device gives a resume up (its link went while the answer was on its way) and tries again;
// the try it gave up on reaches the relay last and takes the session over, with the token the
// device had already traded. The device holds the newer answer's token, and is taken up again
// with it; once it is heard, every older token is spent.
TEST(ResumeTest, AResumeGivenUpOnThatArrivesLastLeavesTheDeviceItsNewerToken) {
  AtTable t;
  const auto [first, last] = CutAndSend(t.a, t.b, 1, 3);
  RawClient late(t.relay.Port());  // its resume is still on the way
  RawClient current(t.relay.Port());
  current.Resume(first, last);
  ASSERT_TRUE(current.AwaitResumed());
  ExpectCalls(current, 1, 3);
  late.Resume(first, last);
  ASSERT_TRUE(WaitFor([&] { return t.relay.Counters().resumes == 2; }));
  EXPECT_FALSE(current.Read());  // the relay closes it for the late one
  RawClient back(t.relay.Port());
  back.Resume(current.Token(), current.LastSeq());
  auto answer = back.Read();
  ASSERT_TRUE(answer);
  RelayNotResumed refusal;
  ASSERT_FALSE(RelayProtocol::Decode(*answer, refusal)) << refusal.reason;
  ASSERT_TRUE(back.TakeResumed(*answer));
  t.a.SendMessages({Call(4)});
  ExpectCalls(back, 4, 4);
  back.SendMessages({Call(5)});
  ExpectCalls(t.a, 5, 5);  // no PlayerLeft before it
  for (const std::string& spent : {first, current.Token()}) {
    EXPECT_EQ(RefusalOf(t.relay, spent, last), "the token is unknown");
  }
  t.a.SendMessages({Call(6)});
  ExpectCalls(back, 6, 6);
}

}  // namespace
}  // namespace servers::relay
