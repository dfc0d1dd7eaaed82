#include <algorithm>

#include "scenes/GameScenePaths.h"
#include "table/TableRules.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class DealTest : public TableFixture {};

TEST_F(DealTest, TwoPlayersStartOnceAndPayTheEntryStake) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  Phone* first = WaitForTurn(15);
  ASSERT_NE(first, nullptr);
  // The host's seating puts the host at position 0, so the first turn goes to the other player.
  EXPECT_EQ(first, &peer);
  for (Phone* p : {&host, &peer}) {
    EXPECT_EQ(Manager(*p).dealNumber, 1) << p->name;  // exactly one start
    EXPECT_EQ(Manager(*p).totalChips, 400) << p->name;
    EXPECT_EQ(SeatOf(*p, host).myChips, 800) << p->name;
    EXPECT_EQ(SeatOf(*p, peer).myChips, 800) << p->name;
    ASSERT_EQ(Manager(*p).players.size(), 2u);
  }
  // Both devices hold the same turn list, in seat-id order.
  EXPECT_EQ(Manager(host).players[0]->SeatId(), Manager(peer).players[0]->SeatId());
  EXPECT_EQ(BalanceReports(peer).back(), "{\"user_id\":\"01710000001\",\"balanceAmount\":800}");
  // Long after the start, still one deal: "GameStarted" coming back late starts nothing more.
  group.RunFor(2);
  EXPECT_EQ(Manager(host).dealNumber, 1);
}

TEST_F(DealTest, TurnsGoRoundTheHostsSeatingAndSkipPackedSeats) {
  Phone& a = AddPhone("a", 5000);
  Phone& b = AddPhone("b", 5000);
  Phone& c = AddPhone("c", 5000);
  Seat();
  std::vector<Phone*> order;
  for (int k = 0; k < 4; ++k) {
    Phone* holder = WaitForTurn(15);
    ASSERT_NE(holder, nullptr);
    order.push_back(holder);
    ASSERT_TRUE(Press(*holder, paths::kCall)) << holder->name;
    RunUntil([&] { return !Own(*holder).isTurn; }, 5);
  }
  EXPECT_EQ(order, (std::vector<Phone*>{&b, &c, &a, &b}));
  group.RunFor(0.5);
  // b called blind twice (100 each) after its entry stake of 200.
  EXPECT_EQ(SeatOf(a, b).myChips, 5000 - 200 - 2 * 100);
  // c packs on its turn; the turn passes to a, and c is never offered it again this deal.
  Phone* holder = WaitForTurn(15);
  ASSERT_EQ(holder, &c);
  ASSERT_TRUE(Press(c, paths::kPack));
  holder = nullptr;
  RunUntil([&] { return (holder = TurnHolder()) != nullptr && holder != &c; }, 5);
  EXPECT_EQ(holder, &a);
  EXPECT_EQ(Manager(a).players.size(), 2u);
  EXPECT_EQ(SeatOf(b, c).bettingState, BettingState::Fold);
}

TEST_F(DealTest, HouseCutRoundsHalvesToEven) {
  const std::pair<int32_t, int32_t> cases[] = {{300, 6}, {25, 0}, {75, 2}, {125, 2}, {123, 2}};
  for (auto [pot, cut] : cases)
    EXPECT_EQ(TableRules::HouseCut(pot), cut) << pot;
}

}  // namespace
}  // namespace table::testing
