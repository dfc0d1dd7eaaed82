#include "scenes/GameScenePaths.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class SettlementTest : public TableFixture {};

TEST_F(SettlementTest, LastStandingIsPaidOnceAtThePayoutAndTheNextDealStarts) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kPack));
  // The pot of 400 less the 2 % cut (8) is the host's as soon as the payout arrives, on every
  // device, before the token lands.
  ASSERT_TRUE(RunUntil([&] { return SeatOf(peer, host).myChips == 800 + 392; }, 10));
  EXPECT_EQ(Own(host).myChips, 1192);
  EXPECT_EQ(Bodies(host, "/api/win/amount"),
            (std::vector<std::string>{"phone=01710000000&winamount=392"}));
  ASSERT_EQ(Bodies(host, "/api/earn/cal").size(), 1u);
  EXPECT_NE(Bodies(host, "/api/earn/cal")[0].find("&amount=8"), std::string::npos);
  EXPECT_EQ(BalanceReports(host).back(), "{\"user_id\":\"01710000000\",\"balanceAmount\":1192}");
  EXPECT_EQ(Count(peer, "/api/win/amount"), 0);
  EXPECT_EQ(Count(peer, "/api/earn/cal"), 0);
  // About 5 s later the next deal starts with both seats, paid once.
  ASSERT_TRUE(WaitForDeal(host, 2));
  ASSERT_TRUE(WaitForDeal(peer, 2));
  group.RunFor(1);
  EXPECT_EQ(Count(host, "/api/win/amount"), 1);
  EXPECT_EQ(Own(host).myChips, 992);  // the next entry stake
  EXPECT_EQ(SeatOf(host, peer).myChips, 600);
}

TEST_F(SettlementTest, AWinnerWhoseChipsOnlyThePotCoversStaysAtTheTable) {
  // The host stakes its last chips; the payout must be counted before the chip check.
  Phone& host = AddPhone("host", 300);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(host));
  ASSERT_TRUE(Press(host, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kPack));
  ASSERT_TRUE(WaitForDeal(host, 2));
  group.RunFor(1);
  EXPECT_TRUE(host.net->InRoom());
  EXPECT_EQ(host.device->Scenes().ActiveIndex(), paths::kBuildIndex);
  EXPECT_EQ(Manager(host).players.size(), 2u);
  EXPECT_EQ(Own(host).myChips, 600 - 12 - 200);
}

TEST_F(SettlementTest, TheChipCheckAsksForTheEntryStakeNotTheLastCall) {
  // The peer calls seen (200) and loses: 300 left covers the next entry of 200.
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 700);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(PressSeat(peer, paths::kSeatSee));
  group.Step();
  ASSERT_TRUE(Press(peer, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(host));
  ASSERT_TRUE(Press(host, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(peer));
  EXPECT_EQ(Own(peer).myChips, 300);
  ASSERT_TRUE(Press(peer, paths::kPack));
  ASSERT_TRUE(WaitForDeal(peer, 2));
  group.RunFor(1);
  EXPECT_TRUE(peer.net->InRoom());
  EXPECT_EQ(Own(peer).myChips, 100);
}

TEST_F(SettlementTest, APlayerWhoCannotPayTheEntryGoesHome) {
  AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 150);
  Seat();
  ASSERT_TRUE(RunUntil([&] { return !peer.net->InRoom(); }, 10));
  ASSERT_TRUE(RunUntil([&] { return peer.device->Scenes().ActiveIndex() == 1; }, 10));
}

}  // namespace
}  // namespace table::testing
