#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/RoomMessages.h"

namespace platform::net {

// The exact bytes a dealer signs for its commitment and its verdicts, shared by the dealer and
// every device that checks them. Tagged and versioned so a signature over one can never pass
// for the other, or for a later scheme's.
class PrivateDealText {
 public:
  static std::string Commitment(const std::string& room, int32_t deal,
                                const std::vector<int32_t>& seats, const Bytes& commitment);
  // `hands` are every compared hand, whether or not the receiver was shown them.
  static std::string Verdict(const std::string& room, int32_t deal, int32_t kind,
                             const std::vector<int32_t>& seats, int32_t winner,
                             const std::vector<PrivateHand>& hands);

  // The three cards the dealer sent a seat.
  static std::string Hand(const std::string& room, int32_t deal, int32_t seat, const Bytes& cards);

  // The rank records that go with a verdict.
  static std::string Ranks(const std::string& room, int32_t deal, int32_t kind,
                           const std::vector<int32_t>& seats,
                           const std::vector<PrivateRank>& ranks);

  static Bytes Sign(const std::string& text, const uint8_t* secretKey);
  static bool Verify(const std::string& text, const Bytes& signature, const Bytes& publicKey);
};

}  // namespace platform::net
