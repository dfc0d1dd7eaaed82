#pragma once

#include <cstdint>
#include <string>

#include "platform/net/RoomMessages.h"
#include "sim/TableSim.h"

namespace sim {

// How both simulations read a deal off the table's messages into its record, and check it
// once it is over: the same protocol, so the same book.
class DealBook {
 public:
  // One of the host's dealt cards for `seat` ("SyncPlayerCardData"): onto its hand, and the
  // seat among the dealt ones.
  static void Card(DealRecord& d, int32_t seat, const platform::net::RemoteCall& call);
  // A stake into the pot; one after the payout is a divergence.
  static void Stake(DealRecord& d, int32_t seat, int32_t amount);
  // A result ("DisplaySideShowCard"): the first names the winner and how the deal ended.
  static void Result(DealRecord& d, int32_t winner, double now);
  // The first payout's amounts ("UpdatedWinnerPrice" to `seat`); paying another than the
  // winner is a divergence.
  static void Payout(DealRecord& d, const platform::net::RemoteCall& call, int32_t seat);
  // At the close: a result or payout more than once, and a payout whose cut or amount does not
  // make up the pot.
  static void CheckPaid(DealRecord& d);
};

}  // namespace sim
