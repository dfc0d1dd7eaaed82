/*
 * Checks that the codec turns room messages into bytes and back without loss, measures them
 * exactly, and refuses broken input. Two sample builders supply one message per alternative of the
 * client and service variants, and the round-trip, size and mutation tests all draw on them.
 * Hand-written frames then pin the refusal reason for particular faults, and seeded mutations look
 * for crashes. A new message type needs a sample here before the round-trip test passes again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/engine/Random.h"
#include "platform/net/RoomCodec.h"

namespace platform::net {
namespace {

// Covers the five kinds of value used in these dictionaries: string, int32, bytes, bool and float.
// A dictionary cannot hold another one, which the nested dictionary case below checks.
WireDict CardDict() {
  WireDict d;
  d.Set("cardName", std::string("Ace of Spades"));
  d.Set("cardValue", int32_t{14});
  d.Set("suit", std::string("Spades"));
  d.Set("rank", std::string("Ace"));
  // The zero byte sits before the end on purpose: code that treated the bytes as a C string would
  // stop there and lose the 0xFF.
  d.Set("cardImage", Bytes{0x89, 'P', 'N', 'G', 0x00, 0xFF});
  d.Set("seen", true);
  d.Set("weight", -0.5f);
  return d;
}

// Mixes every argument kind with edge values: the lowest int32, infinity, an empty byte array and
// a whole dictionary. With 300 characters the string's length is 0xAC 0x02 in LEB128, so the
// continuation bit is exercised too.
WireArgs EveryKindOfArgument() {
  return {int32_t{std::numeric_limits<int32_t>::min()},
          std::string("1001"),
          false,
          std::numeric_limits<float>::infinity(),
          Bytes{},
          CardDict(),
          std::string(300, 'x'),  // a length that needs two LEB128 bytes
          int32_t{-1}};
}

// Keep exactly one sample per alternative. The round-trip test compares this vector's size with
// the variant's, so a second sample of the same type breaks the count just as a forgotten one
// does.
std::vector<ClientMessage> SampleClientMessages() {
  RoomOptions options;
  options.maxPlayers = 6;
  options.isOpen = false;
  options.customProperties.Set("Money", std::string("500"));
  options.customProperties.Set("Scene", std::string("Game"));
  options.customProperties.Set("GameStarted", false);
  options.lobbyProperties = {"Money", "Scene", "GameStarted"};

  auto call = std::make_shared<RemoteCall>();
  call->viewId = 1002;
  call->name = "SyncPlayerCardData";
  call->args = EveryKindOfArgument();
  call->target = RpcTarget::Player;
  call->targetActor = 3;
  auto creation = std::make_shared<NetworkCreation>();
  creation->viewId = 2001;
  creation->templateName = "PlayerController 1";
  creation->position = {1.5f, -2.0f, 0.0f};
  creation->data = {int32_t{2001}};
  WireDict props;
  props.Set("GameStarted", true);

  // The scene request here carries an index and an empty name; the service samples carry the other
  // form, a name with index -1. Together they cover both ways of naming a scene.
  return {ConnectRequest{},
          DisconnectRequest{},
          JoinLobbyRequest{},
          CreateRoomRequest{"MyRoom 42", options},
          JoinRoomRequest{"MyRoom 42"},
          LeaveRoomRequest{},
          SetNicknameRequest{"Rahim"},
          SetRoomPropertiesRequest{props},
          RemoteCallRequest{call},
          CreateObjectRequest{creation},
          DestroyObjectRequest{2001},
          LoadSceneRequest{{"", 3}},
          PrivateDealStart{{1001, 2001}},
          PrivateDealSeed{4, Bytes(32, 9)},
          PrivateDealCompare{4, 2, 1001, 2001},
          PrivateDealFinish{4, {2001}},
          PrivateDealHandProof{4, 1001, Bytes{0, 13, 51}, Bytes(64, 5)}};
}

std::vector<ServiceMessage> SampleServiceMessages() {
  auto rooms = std::make_shared<std::vector<RoomInfo>>();
  WireDict listed;
  listed.Set("Money", std::string("500"));
  rooms->push_back({"MyRoom 42", listed, 2, 6, false});
  // An entry marked removed, with no properties and no players, next to a live one that has both,
  // so the list covers the empty and the filled form.
  rooms->push_back({"MyRoom 7", {}, 0, 6, true});
  JoinedRoom joined;
  joined.name = "MyRoom 42";
  joined.localActor = 2;
  joined.masterActor = 1;
  joined.options.maxPlayers = 6;
  joined.options.customProperties = listed;
  joined.options.lobbyProperties = {"Money"};
  // The second player has an empty nickname, so a zero-length string must survive inside a list.
  joined.players = {{1, "Karim"}, {2, ""}};
  auto call = std::make_shared<RemoteCall>();
  call->viewId = 7;
  call->name = "Fold";
  call->args = {std::string("1001")};
  call->senderActor = 4;
  call->senderIsMaster = true;
  auto creation = std::make_shared<NetworkCreation>();
  creation->viewId = 1001;
  creation->owner = 1;
  creation->templateName = "PlayerManager";
  auto changed = std::make_shared<WireDict>();
  changed->Set("GameStarted", true);

  return {ConnectedToMaster{},
          Disconnected{"bye"},
          JoinedLobby{},
          RoomListUpdate{rooms},
          CreatedRoom{"MyRoom 42"},
          CreateRoomFailed{"A room named MyRoom 42 already exists."},
          joined,
          JoinRoomFailed{"full"},
          LeftRoom{},
          PlayerEntered{{3, "Nadia"}},
          PlayerLeft{3},
          MasterSwitched{2},
          NicknameChanged{2, "Sumi"},
          RoomPropertiesChanged{changed, 2},
          RemoteCallArrived{call},
          ObjectCreated{creation},
          ObjectDestroyed{1001},
          SceneLoadArrived{{"Game", -1}},
          RequestRefused{"no"},
          RoomListChanges{true, false, rooms},
          PrivateDealCommitment{4, {1001, 2001}, Bytes(32, 1), Bytes(32, 2), Bytes(64, 3)},
          PrivateDealCards{4, {1001, 2001}, 1001, Bytes{0, 13, 51}},
          PrivateDealVerdict{4, 1, {1001, 2001}, 2001, {{1001, Bytes{1, 2, 3}}}, Bytes(64, 4)},
          PrivateDealReveal{4, "{}"},
          PrivateDealSealedCards{4, {1001, 2001}, 1001, Bytes{0, 13, 51}, Bytes(64, 6)},
          PrivateDealHandShown{2, 4, 2001, Bytes{1, 14, 50}, Bytes(64, 7)},
          PrivateDealRanks{4, 1, {1001, 2001}, {{1001, "Rank: Pair, Top: King"}}, Bytes(64, 8)}};
}

// Encodes each sample, decodes it into a fresh message and compares the two. A failed ASSERT
// returns from this helper only: the remaining samples of that call are skipped, but the calling
// test carries on.
template <class Message>
void ExpectRoundTrip(const std::vector<Message>& samples) {
  for (const auto& original : samples) {
    SCOPED_TRACE(MessageName(original));
    Bytes frame;
    RoomCodec::Encode(original, frame);
    Message decoded;
    std::string error;
    ASSERT_TRUE(RoomCodec::Decode(frame, decoded, &error)) << error;
    // The decoded message is built from bytes alone, so payloads held by shared_ptr are different
    // objects and the comparison has to look at their contents.
    EXPECT_TRUE(SameMessage(original, decoded));
  }
}

TEST(RoomCodecTest, EveryMessageSurvivesTheRoundTrip) {
  ExpectRoundTrip(SampleClientMessages());
  ExpectRoundTrip(SampleServiceMessages());
  // Both samples cover every alternative, so a message added without a sample fails here.
  EXPECT_EQ(SampleClientMessages().size(), std::variant_size_v<ClientMessage>);
  EXPECT_EQ(SampleServiceMessages().size(), std::variant_size_v<ServiceMessage>);
}

TEST(RoomCodecTest, MeasuredSizesAreTheEncodedSizes) {
  // The service keeps its limits in bytes by measuring; a measure off by one byte lets a message
  // past the frame limit.
  for (const auto& message : SampleServiceMessages()) {
    SCOPED_TRACE(MessageName(message));
    Bytes frame;
    RoomCodec::Encode(message, frame);
    EXPECT_EQ(RoomCodec::EncodedSize(message), frame.size());
  }
  // A single entry has no frame of its own, so its size is found by subtraction: a list with this
  // entry minus a list with none. That works only while a null list encodes like an empty one and
  // the counts 0 and 1 take equally many bytes.
  RoomInfo entry{"MyRoom 42", {}, 3, 6, false};
  entry.properties.Set("Money", std::string(300, '5'));
  Bytes whole, empty;
  RoomCodec::Encode(ServiceMessage{RoomListChanges{false, true, nullptr}}, empty);
  RoomCodec::Encode(ServiceMessage{RoomListChanges{
                        false, true, std::make_shared<std::vector<RoomInfo>>(1, entry)}},
                    whole);
  EXPECT_EQ(RoomCodec::EncodedSize(entry), whole.size() - empty.size());
}

TEST(RoomCodecTest, ArgumentTypesAndFloatBitsArriveExactly) {
  auto call = std::make_shared<RemoteCall>();
  call->viewId = 1;
  call->name = "x";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first five values all resemble "1" but differ in type, and std::get throws if one comes
  // back as another type. Negative zero equals zero and NaN equals nothing, so those two are
  // checked by sign and by raw bits.
  call->args = {int32_t{1}, 1.0f, std::string("1"), true, Bytes{'1'}, -0.0f, nan};
  Bytes frame;
  RoomCodec::Encode(ServiceMessage{RemoteCallArrived{call}}, frame);
  ServiceMessage decoded;
  ASSERT_TRUE(RoomCodec::Decode(frame, decoded));
  const WireArgs& args = std::get<RemoteCallArrived>(decoded).call->args;
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(std::get<int32_t>(args[0]), 1);  // an int stays an int, a float a float
  EXPECT_EQ(std::get<float>(args[1]), 1.0f);
  EXPECT_EQ(std::get<std::string>(args[2]), "1");
  EXPECT_EQ(std::get<bool>(args[3]), true);
  EXPECT_EQ(std::get<Bytes>(args[4]), Bytes{'1'});
  EXPECT_TRUE(std::signbit(std::get<float>(args[5])));
  uint32_t a, b;
  const float got = std::get<float>(args[6]);
  std::memcpy(&a, &nan, 4);
  std::memcpy(&b, &got, 4);
  EXPECT_EQ(a, b);
}

// Hand-made frames that a careless decoder would accept or crash on.
TEST(RoomCodecTest, MalformedFramesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    Bytes frame;
    const char* reason;  // the refusal names the check that caught it
  };
  // Frames start with the type byte. Strings and lists carry a LEB128 length or count, and
  // fixed-width integers are four bytes, lowest first, so 1, 0, 0, 0 is view id 1. Each frame is
  // well formed up to the fault it tests; otherwise an earlier check would answer with a different
  // reason.
  const Case cases[] = {
      {"empty", {}, "frame ends early"},
      {"unknown type", {200}, "unknown message type"},
      {"service type sent as a request", {ConnectedToMaster::kType}, "unknown message type"},
      {"trailing byte", {ConnectRequest::kType, 0}, "bytes after the message"},
      {"string longer than the frame",
       {JoinRoomRequest::kType, 5, 'a', 'b'},
       "length exceeds the frame"},
      {"length of six LEB128 bytes",
       {JoinRoomRequest::kType, 0x80, 0x80, 0x80, 0x80, 0x80, 0},
       "length out of range"},
      {"length over 32 bits",
       {JoinRoomRequest::kType, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "length out of range"},
      {"bad boolean", {CreateRoomRequest::kType, 1, 'r', 0, 0, 0, 0, 2, 1, 0, 0}, "bad boolean"},
      // RemoteCallRequest: view id, name "n", one argument with tag 9.
      {"bad value tag", {RemoteCallRequest::kType, 1, 0, 0, 0, 1, 'n', 1, 9}, "bad value tag"},
      // A dictionary inside a dictionary argument: a dictionary's values take no dictionary tag.
      {"nested dictionary",
       {RemoteCallRequest::kType, 1, 0, 0, 0, 1, 'n', 1, 5, 1, 1, 'k', 5, 0},
       "bad value tag"},
      {"bad call target",
       {RemoteCallRequest::kType, 1, 0, 0, 0, 1, 'n', 0, 7, 0, 0, 0, 0},
       "bad call target"},
      {"count larger than the frame",
       {RemoteCallRequest::kType, 1, 0, 0, 0, 1, 'n', 100, 2, 1},
       "length exceeds the frame"},
      {"fixed-width field cut short", {RemoteCallRequest::kType, 1, 0}, "frame ends early"},
  };
  for (const auto& c : cases) {
    // The output starts with a recognisable value, because a refused frame must leave the caller's
    // message untouched.
    ClientMessage out = JoinRoomRequest{"kept"};
    std::string error;
    EXPECT_FALSE(RoomCodec::Decode(c.frame, out, &error)) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
    EXPECT_TRUE(SameMessage(out, JoinRoomRequest{"kept"})) << c.what;  // nothing half-decoded
  }
}

// Every prefix of a valid frame is incomplete, and random or mutated bytes must never crash
// (the sanitizer build checks for out-of-bounds reads and overflow).
TEST(RoomCodecTest, HostileBytesNeverCrash) {
  std::vector<Bytes> valid;
  for (const auto& m : SampleServiceMessages())
    RoomCodec::Encode(m, valid.emplace_back());
  // The loop stops one byte short of the full frame, so each length from 0 to size - 1 must be
  // refused. For a one-byte message that is just the empty frame.
  for (const auto& frame : valid)
    for (size_t n = 0; n < frame.size(); ++n) {
      ServiceMessage out;
      EXPECT_FALSE(RoomCodec::Decode(std::span(frame.data(), n), out)) << n;
    }

  // A fixed seed repeats the same frames on every run, so a failure can be reproduced.
  SeededRandom random(7);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // Works on a copy, so damage does not build up in the valid frames from round to round. The
    // upper bound of Range is treated as exclusive, here and below: the result is used directly as
    // an index.
    Bytes frame = valid[static_cast<size_t>(random.Range(0, static_cast<int>(valid.size())))];
    const int flips = random.Range(1, 4);
    for (int f = 0; f < flips; ++f)
      frame[static_cast<size_t>(random.Range(0, static_cast<int>(frame.size())))] =
          static_cast<uint8_t>(random.Range(0, 256));
    ServiceMessage service;
    ClientMessage client;
    accepted += RoomCodec::Decode(frame, service);
    accepted += RoomCodec::Decode(frame, client);
    Bytes noise(static_cast<size_t>(random.Range(0, 64)));
    for (auto& b : noise)
      b = static_cast<uint8_t>(random.Range(0, 256));
    accepted += RoomCodec::Decode(noise, service);
  }
  // Some mutations only change a value and stay valid; most must be caught.
  EXPECT_GT(accepted, 0);
  // Each of the 20000 rounds decodes three times, 60000 in all, so staying under 40000 means that
  // more than 20000 were refused.
  EXPECT_LT(accepted, 40000);
}

}  // namespace
}  // namespace platform::net
