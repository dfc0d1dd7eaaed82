#include "scenes/GameScenePaths.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class HandoverTest : public TableFixture, public ::testing::WithParamInterface<double> {
 protected:
  void Leave(Phone& p) { p.net->LeaveRoom(); }
};

// Three players; the host and b pack, so c wins. The host then leaves at a moment of the
// settlement (seconds after the result reached b and c): c is paid exactly once, the cut is
// reported once, and exactly one next deal starts.
TEST_P(HandoverTest, EachDealIsPaidAndRestartedOnceWhateverTheHostDoes) {
  const double leaveAfter = GetParam();
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000);
  Phone& c = AddPhone("c", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  ASSERT_TRUE(Press(b, paths::kPack));
  ASSERT_TRUE(WaitForTurnOf(c));
  ASSERT_TRUE(Press(c, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(host));
  ASSERT_TRUE(Press(host, paths::kPack));
  ASSERT_TRUE(RunUntil([&] { return Manager(b).dealSettled && Manager(c).dealSettled; }, 10));
  group.RunFor(leaveAfter);
  Leave(host);
  group.RunFor(12);
  const int paid = Count(c, "/api/win/amount");
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(Count(host, "/api/earn/cal") + Count(b, "/api/earn/cal"), 1);
  // Pot 700 (entries 600 and c's call of 100), cut 14, paid 686.
  EXPECT_EQ(Manager(b).dealNumber, 2);
  EXPECT_EQ(Manager(c).dealNumber, 2);
  EXPECT_EQ(Own(c).myChips, 1000 - 200 - 100 + 686 - 200);
  EXPECT_EQ(SeatOf(b, c).myChips, Own(c).myChips);
}

INSTANTIATE_TEST_SUITE_P(LeaveMoments, HandoverTest,
                         ::testing::Values(0.05, 1.0, 1.75, 3.0, 4.8, 5.2));

class DepartureTest : public TableFixture {};

TEST_F(DepartureTest, APlayerLeavingAsTheDealStartsStakesNothing) {
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000, 100, {0.0, 0.2, 0.0});  // what reaches b takes 0.2 s
  Phone& c = AddPhone("c", 1000);
  Seat();
  // Whoever holds the turn packs, until the host starts the next deal.
  ASSERT_TRUE(RunUntil(
      [&] {
        for (auto& p : phones)
          if (Own(*p).isTurn)
            Press(*p, paths::kPack);
        return Manager(host).dealNumber == 2;
      },
      40));
  const int32_t before = Own(b).myChips;
  // b presses exit in the frame the host starts the next deal, before the start reaches it;
  // the start still arrives while b is on its way out.
  lobby::LoadLevel::Instance.Get(*b.device)->LoadPreviews();
  group.RunFor(0.5);
  // Its last report, if it played at all (a slow phone may sit out the first deal), is still
  // what it had: no entry stake left with it.
  const auto reports = BalanceReports(b);
  if (!reports.empty()) {
    EXPECT_EQ(reports.back(),
              "{\"user_id\":\"01710000001\",\"balanceAmount\":" + std::to_string(before) + "}");
  }
  group.RunFor(1);
  EXPECT_EQ(Manager(host).totalChips, 400);
  EXPECT_EQ(Manager(c).totalChips, 400);
}

TEST_F(DepartureTest, AStartTheOldHostHadScheduledIsSentByTheNewHost) {
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000);
  Phone& c = AddPhone("c", 1000);
  ASSERT_TRUE(RunUntil(
      [&] {
        for (auto& p : phones)
          if (!p->net->IsConnectedAndReady())
            return false;
        return true;
      },
      10));
  platform::net::RoomOptions options;
  options.customProperties.Set("GameStarted", false);
  host.net->CreateRoom("MyRoom 1", options);
  ASSERT_TRUE(RunUntil([&] { return host.net->InRoom(); }, 10));
  Join(b);
  Join(c);
  host.net->LoadLevel("Game");
  // The host has written "GameStarted" and scheduled its start; it leaves before sending it.
  ASSERT_TRUE(RunUntil(
      [&] {
        auto* room = WaitingRoom::instance.Get(*host.device);
        return room && room->IsInvoking("StartGame");
      },
      10));
  host.net->LeaveRoom();
  ASSERT_TRUE(WaitForDeal(b, 1, 10));
  ASSERT_TRUE(WaitForDeal(c, 1, 10));
  group.RunFor(3);
  EXPECT_EQ(Manager(b).dealNumber, 1);
  EXPECT_EQ(Manager(c).dealNumber, 1);
  EXPECT_EQ(Manager(b).players.size(), 2u);
}

TEST_F(DepartureTest, TheTurnHoldersDepartureGivesTheTurnToTheNextSeat) {
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000);
  Phone& c = AddPhone("c", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  b.net->LeaveRoom();
  EXPECT_TRUE(RunUntil([&] { return Own(c).isTurn; }, 3));
  EXPECT_FALSE(Own(host).isTurn);
  EXPECT_EQ(Manager(host).players.size(), 2u);
}

TEST_F(DepartureTest, OneOfTwoLeavingPaysTheOtherAndTheTableWaits) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  peer.net->LeaveRoom();
  ASSERT_TRUE(RunUntil([&] { return Count(host, "/api/win/amount") == 1; }, 10));
  group.RunFor(8);
  EXPECT_EQ(Own(host).myChips, 800 + 392);
  EXPECT_EQ(Manager(host).dealNumber, 1);  // alone: no next deal
  EXPECT_TRUE(host.device->Find(paths::kWaitingPanel)->activeSelf());
}

TEST_F(DepartureTest, ALeftoverTurnDoesNotOpenTheNextDealEarly) {
  // b holds the turn when the host leaves: b wins alone and still holds it. When d joins, the
  // next deal must wait for the rank records before its first turn.
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  host.net->LeaveRoom();
  ASSERT_TRUE(RunUntil([&] { return Count(b, "/api/win/amount") == 1; }, 10));
  group.RunFor(6);
  Phone& d = AddPhone("d", 1000);
  ASSERT_TRUE(RunUntil([&] { return d.net->IsConnectedAndReady(); }, 10));
  Join(d);
  ASSERT_TRUE(WaitForDeal(b, 2, 20));
  const double start = group.Time();
  Phone* first = WaitForTurn(15);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(group.Time() - start, 3.0);
  EXPECT_EQ(Manager(b).playerList.size(), 2u);
}

}  // namespace
}  // namespace table::testing
