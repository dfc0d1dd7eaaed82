#include "platform/net/NetworkView.h"
#include "scenes/GameScenePaths.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class LateStakeTableTest : public TableFixture {};

// A stake that reaches the table after its deal was paid, and before the next deal starts,
// belongs to no deal: every device (the staking one too) leaves its chips at the seat, and the
// next deal's pot is its entry stakes alone. Stake 100: entry 200 each; the peer packs at its
// first turn, so the host wins 400.
TEST_F(LateStakeTableTest, AStakeAfterThePayoutGoesIntoNoPot) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kPack));
  ASSERT_TRUE(RunUntil(
      [&] {
        return Manager(host).winnerPaidDeal == 1 && Manager(peer).winnerPaidDeal == 1 &&
               Manager(peer).dealNumber == 1;
      },
      10));
  const int32_t peerChips = Own(peer).myChips;
  ASSERT_EQ(peerChips, 800);
  ASSERT_TRUE(Own(peer).View()->Rpc(TableMessageCatalogue::Get("Raise"), {100}));
  group.RunFor(0.3);
  for (Phone* p : {&host, &peer}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(SeatOf(*p, peer).myChips, peerChips);
    EXPECT_EQ(Manager(*p).HeldStakes(), 0);
  }
  ASSERT_TRUE(WaitForDeal(host, 2));
  ASSERT_TRUE(WaitForDeal(peer, 2));
  group.RunFor(1.5);  // both entry stakes have reached both pots
  for (Phone* p : {&host, &peer}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(Manager(*p).totalChips, 2 * TableRules::EntryStake(100));
    EXPECT_EQ(SeatOf(*p, peer).myChips, peerChips - TableRules::EntryStake(100));
  }
}

}  // namespace
}  // namespace table::testing
