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
  const std::vector<Case> bad = {
      {"empty", {}},
      {"wrong kind", RelayProtocol::Encode(RelayWelcome{})},
      {"short version", {1, 1}},
      {"trailing byte", {1, 1, 0, 9}},
  };
  for (const auto& c : bad) {
    std::string error;
    EXPECT_FALSE(RelayProtocol::Decode(c.frame, hello, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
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

  for (const Bytes& broken :
       {Bytes{5, 9, 101}, Bytes{5, 0}, Bytes{5, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Bytes{2, 1, 0}}) {
    parts.assign(1, {});
    EXPECT_FALSE(RelayProtocol::SplitMessages(broken, parts));
    EXPECT_TRUE(parts.empty());
  }
}

}  // namespace
}  // namespace platform::net
