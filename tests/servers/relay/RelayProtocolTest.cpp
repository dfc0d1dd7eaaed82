/*
 * Checks the relay's wire format in memory, with no socket: values are encoded, decoded and
 * compared, and hand-written bytes serve as broken frames. A frame's first byte gives its kind.
 * Control frames go through Encode and Decode, while frames of room messages are started by a
 * Begin call, filled by AppendMessage and taken apart by the matching Split call, whose parts
 * RoomCodec can then decode. The parts are spans and own no bytes.
 */
#include <gtest/gtest.h>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomCodec.h"

namespace platform::net {
namespace {

TEST(RelayProtocolTest, ControlFramesRoundTripAndRejectAnythingElse) {
  RelayRedirect redirect{"wss://node-2.example:443", "MyRoom 12"};
  RelayRedirect back;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(redirect), back));
  EXPECT_EQ(back, redirect);
  RelayHello hello;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(RelayHello{3}), hello));
  EXPECT_EQ(hello.version, 3);

  struct Case {
    const char* name;
    Bytes frame;
  };
  // All are read as a hello, which is kind 1 and a two-byte version, low byte first. {1, 1} stops
  // halfway through the version; {1, 1, 0, 9} is a whole hello of version 1 with one byte left
  // over.
  const std::vector<Case> bad = {
      {"empty", {}},
      {"wrong kind", RelayProtocol::Encode(RelayWelcome{})},
      {"short version", {1, 1}},
      {"trailing byte", {1, 1, 0, 9}},
  };
  for (const auto& c : bad) {
    // Fresh for each case, so a text left by an earlier one cannot pass for this one's.
    std::string error;
    EXPECT_FALSE(RelayProtocol::Decode(c.frame, hello, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(RelayProtocolTest, AClaimFrameRoundTripsAndNeverNamesRevisionZero) {
  // 2^40 does not fit in 32 bits, so a revision narrowed on the way would not compare equal.
  const RelayClaim claim{"MyRoom 12", uint64_t{1} << 40};
  RelayClaim back;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(claim), back));
  EXPECT_EQ(back, claim);
  std::string error;
  // Encode writes the zero as given; the refusal, with this exact text, comes from Decode.
  EXPECT_FALSE(
      RelayProtocol::Decode(RelayProtocol::Encode(RelayClaim{"MyRoom 12", 0}), back, &error));
  EXPECT_EQ(error, "a claim revision is never 0");
  Bytes cut = RelayProtocol::Encode(claim);
  cut.pop_back();
  EXPECT_FALSE(RelayProtocol::Decode(cut, back));
}

TEST(RelayProtocolTest, AMessagesFrameCarriesABurstAndRefusesBrokenLengths) {
  Bytes frame;
  RelayProtocol::BeginMessages(frame);
  std::vector<ServiceMessage> sent = {ConnectedToMaster{}, RequestRefused{std::string(300, 'x')},
                                      PlayerLeft{4}};
  for (const auto& m : sent)
    RelayProtocol::AppendMessage(m, frame);  // the middle one needs a two-byte length
  std::vector<std::span<const uint8_t>> parts;
  ASSERT_TRUE(RelayProtocol::SplitMessages(frame, parts));
  ASSERT_EQ(parts.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    ServiceMessage m;
    ASSERT_TRUE(RoomCodec::Decode(parts[i], m));
    EXPECT_TRUE(SameMessage(m, sent[i])) << i;
  }

  // In turn: a length of 9 with one byte behind it, an empty message, a length of 35 one-bits
  // (five bytes of seven bits each) that no byte follows, and a frame of the welcome's kind.
  for (const Bytes& broken :
       {Bytes{5, 9, 101}, Bytes{5, 0}, Bytes{5, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Bytes{2, 1, 0}}) {
    // Starts with one leftover part, so the check below shows that a refused split clears the
    // list.
    parts.assign(1, {});
    EXPECT_FALSE(RelayProtocol::SplitMessages(broken, parts));
    EXPECT_TRUE(parts.empty());
  }
}

TEST(RelayProtocolTest, ResumeFramesRoundTripAndRejectBrokenOnes) {
  const std::string token(kRelayResumeTokenBytes, '\x7f');
  RelayWelcome welcome;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(RelayWelcome{3, token}), welcome));
  EXPECT_EQ(welcome, (RelayWelcome{3, token}));
  // The version before carries no token, and its devices read nothing after the version.
  EXPECT_EQ(RelayProtocol::Encode(RelayWelcome{2, token}), (Bytes{2, 2, 0}));
  RelayResume resume;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(RelayResume{token, 1ull << 40}), resume));
  EXPECT_EQ(resume, (RelayResume{token, 1ull << 40}));
  RelayResumed resumed;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(RelayResumed{token, 300, 7}), resumed));
  EXPECT_EQ(resumed, (RelayResumed{token, 300, 7}));
  RelayNotResumed no;
  ASSERT_TRUE(RelayProtocol::Decode(RelayProtocol::Encode(RelayNotResumed{"why"}), no));
  EXPECT_EQ(no.reason, "why");

  Bytes frame;
  RelayProtocol::BeginSequenced({200, 9}, frame);
  RelayProtocol::AppendMessage(ServiceMessage{PlayerLeft{4}}, frame);
  RelayProtocol::AppendMessage(ServiceMessage{ConnectedToMaster{}}, frame);
  RelaySequence head;
  std::vector<std::span<const uint8_t>> parts;
  ASSERT_TRUE(RelayProtocol::SplitSequenced(frame, head, parts));
  EXPECT_EQ(head, (RelaySequence{200, 9}));
  ASSERT_EQ(parts.size(), 2u);
  Bytes ackOnly;
  // A head with no message behind it is a valid frame. `parts` still holds two entries from the
  // split above, so finding it empty shows they were dropped.
  RelayProtocol::BeginSequenced({5, 4}, ackOnly);
  ASSERT_TRUE(RelayProtocol::SplitSequenced(ackOnly, head, parts));
  EXPECT_TRUE(parts.empty());

  struct Case {
    const char* name;
    Bytes frame;
  };
  // Encode does not check the token's length, so this frame gets built and Decode has to refuse
  // it.
  Bytes shortToken = RelayProtocol::Encode(RelayWelcome{3, "abc"});
  // Numbers take seven bits a byte, and a set top bit means more follow. So 0x80 at the end of a
  // frame is a number cut short, and nine 0xFF bytes with 0x7F make 70 bits, too many for 64. {9,
  // 1, 0, 5, 1} promises five bytes and holds one.
  const std::vector<Case> bad = {
      {"welcome with a short token", shortToken},
      {"welcome without its token", {2, 3, 0}},
      {"resume cut in its number", {6, 1, 'x', 0x80}},
      {"resume with a number past 64 bits",
       {6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"resumed with trailing bytes",
       [&] {
         Bytes b = RelayProtocol::Encode(RelayResumed{token, 1, 0});
         b.push_back(0);
         return b;
       }()},
      {"sequenced numbered from zero", {9, 0, 0}},
      {"sequenced with a broken length", {9, 1, 0, 5, 1}},
      {"sequenced with an empty message", {9, 1, 0, 0}},
  };
  for (const auto& c : bad) {
    std::string error;
    // Starts as true, so a case passes only if its decoder really ran and refused it.
    bool ok = true;
    // The first byte picks the decoder, so no frame in the list may be empty. A case of a kind not
    // named here goes to SplitSequenced, so it needs a branch of its own to test its own decoder.
    switch (static_cast<RelayFrameKind>(c.frame[0])) {
      case RelayFrameKind::Welcome:
        ok = RelayProtocol::Decode(c.frame, welcome, &error);
        break;
      case RelayFrameKind::Resume:
        ok = RelayProtocol::Decode(c.frame, resume, &error);
        break;
      case RelayFrameKind::Resumed:
        ok = RelayProtocol::Decode(c.frame, resumed, &error);
        break;
      default:
        ok = RelayProtocol::SplitSequenced(c.frame, head, parts, &error);
        EXPECT_TRUE(parts.empty()) << c.name;
    }
    EXPECT_FALSE(ok) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
}  // namespace platform::net
