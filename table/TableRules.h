#pragma once

#include <cstdint>

#include "platform/net/RelayProtocol.h"

namespace table {

// Money rules of the table, shared by every place that stakes, offers an action or pays.
struct TableRules {
  static constexpr int32_t kMinimumCall = 10;  // a call or side-show charge is never less
  // A call (and a side-show charge): the seat's stake, raised to the minimum.
  static constexpr int32_t CallAmount(int32_t currentCallAmount) {
    return currentCallAmount <= kMinimumCall ? kMinimumCall : currentCallAmount;
  }
  static constexpr int32_t EntryStake(int32_t tableStake) { return 2 * tableStake; }
  // The most any single stake can be at a table of stake S: the entry, a seen call or show
  // (2 × S each), or the minimum call at a small table. A stake above it is no stake of this
  // table, whatever a device knows or does not know of the sender's chips.
  static constexpr int32_t LargestStake(int32_t tableStake) {
    return EntryStake(tableStake) > kMinimumCall ? EntryStake(tableStake) : kMinimumCall;
  }
  // The house cut of a pot: 2 % in single precision, rounded half to even.
  static int32_t HouseCut(int32_t pot);
  // How long a show or side-show request waits for its answer before the requester plays on.
  static constexpr double kHandshakeTimeout = 5.0;
  // How long the host waits for a show stake, side-show charge or entry stake to reach it before
  // it pays out anyway, while the seat that owes it is still at the table. The stake may have left
  // its phone just as the link dropped and come only once the phone is back: a pot paid before then
  // would leave that stake with no deal to go to. So the wait covers the time a phone may be
  // away and keep its seat; a phone that stays away longer loses its seat, and the wait ends.
  static constexpr double kShowStakeTimeout = platform::net::kRelayResumeWindow + 3.0;
  // How long a host that holds no part in the running deal waits for a sign of it (its own
  // start, or a seat seen playing) before it puts the table back to waiting.
  static constexpr double kOrphanedDealWait = 10.0;
};

}  // namespace table
