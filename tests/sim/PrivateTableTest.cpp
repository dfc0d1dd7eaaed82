#include <algorithm>

#include "platform/net/PrivateDealer.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/PrivateTable.h"
#include "tests/sim/TableFixture.h"

namespace sim::testing {
namespace {

using platform::net::PrivateDealClient;

SimOptions PrivateBots(int seats, uint64_t seed = 7) {
  SimOptions options;
  options.seats = seats;
  options.seed = seed;
  options.privateTable = true;
  return options;
}

// Bots play a private table through its buttons: every deal is conserved and agreed on, no
// device holds another seat's cards while it is played, and every device checks every deal.
TEST(PrivateTable, PlaysDealsThatEveryDeviceVerifies) {
  TableSim sim(PrivateBots(3));
  ASSERT_TRUE(sim.WaitSeated());
  bool sawPlay = false;
  // While a deal is played, each device knows its own seat's cards and no other's.
  sim.onSent = [&](TableSim::Player&, const platform::net::RemoteCall& call) {
    if (call.name != "FindCurrentTrunPlayer")
      return;
    for (TableSim::Player* p : sim.Present()) {
      auto* manager = TableSim::Table(*p->device);
      if (!manager)
        continue;
      for (const auto& seat : manager->players) {
        if (!seat)
          continue;
        const bool faceDown = std::all_of(
            seat->MycardDataList.begin(), seat->MycardDataList.end(),
            [](const cards::CardData& c) { return c.rank.empty() && c.suit.empty(); });
        EXPECT_EQ(faceDown, !seat->isMine) << "seat " << seat->SeatId();
        sawPlay = true;
      }
    }
  };
  ASSERT_TRUE(sim.RunDeals(6, 600)) << Where(sim);
  sim.onSent = nullptr;
  EXPECT_TRUE(sawPlay);
  ExpectClean(sim);
  EXPECT_EQ(sim.Totals().failedChecks, 0);
  EXPECT_GE(sim.Totals().verified, 6 * 3 - 3);  // each device, each deal (a deal may close early)
  for (TableSim::Player* p : sim.Present())
    EXPECT_EQ(TableSim::Table(*p->device)->lastDealCheck, PrivateDealClient::Check::Verified);
}

}  // namespace
}  // namespace sim::testing
