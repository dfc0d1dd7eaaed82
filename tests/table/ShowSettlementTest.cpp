#include "scenes/GameScenePaths.h"
#include "table/SideShowAnouncePanel.h"
#include "table/SideShowHandler.h"
#include "table/TableRules.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class ShowSettlementTest : public TableFixture {
 protected:
  bool Shown(Phone& p, const char* path) {
    auto* object = p.device->Find(path);
    return object && object->activeSelf();
  }
  int32_t Total() {
    int32_t chips = 0;
    for (auto& p : phones)
      chips += Own(*p).myChips;
    return chips;
  }
  // Host-side chips only: the cut the host reported, or 0.
  int32_t CutsReported() {
    int32_t total = 0;
    for (auto& p : phones)
      for (const auto& body : Bodies(*p, "/api/earn/cal")) {
        const auto at = body.find("amount=");
        if (at != std::string::npos)
          total += std::stoi(body.substr(at + 7));
      }
    return total;
  }
};

// The show's result (both hands) and the win panel stay up for the result panel's whole time
// on every device, then go.
TEST_F(ShowSettlementTest, TheShowResultIsShownForItsWholeTime) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kShow));
  ASSERT_TRUE(RunUntil([&] { return Shown(host, paths::kWinPanel); }, 10));
  const double activeTime = 3.0;
  group.RunFor(activeTime - 0.2);
  for (Phone* p : {&host, &peer}) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(Shown(*p, paths::kWinPanel));
    EXPECT_TRUE(Shown(*p, paths::kSideShowResultPanel));
  }
  group.RunFor(0.4);
  for (Phone* p : {&host, &peer}) {
    SCOPED_TRACE(p->name);
    EXPECT_FALSE(Shown(*p, paths::kWinPanel));
    EXPECT_FALSE(Shown(*p, paths::kSideShowResultPanel));
  }
}

// Looking at one's cards during one's own show leaves the seat in the show on every device,
// so the host pays as soon as the show stake lands rather than waiting for it in vain.
TEST_F(ShowSettlementTest, SeeingDuringTheOwnShowDoesNotHoldUpThePayout) {
  Phone& host = AddPhone("host", 1000, 100, {0.04, 0.04, 0.0});
  Phone& peer = AddPhone("peer", 1000, 100, {0.04, 0.04, 0.0});
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kShow));
  // See just as the winner is named: the look reaches the host after it has marked the show
  // and before the show stake does.
  ASSERT_TRUE(RunUntil([&] { return Manager(peer).winnerSeatId != 0; }, 5));
  group.Step();
  ASSERT_TRUE(PressSeat(peer, paths::kSeatSee));
  ASSERT_TRUE(RunUntil([&] { return Shown(host, paths::kWinPanel); }, 10));
  EXPECT_EQ(SeatOf(host, peer).bettingState, BettingState::Show);
  EXPECT_EQ(SeatOf(host, peer).currentCallAmount, 200);  // the look counts all the same
  const double result = group.Time();
  ASSERT_TRUE(RunUntil(
      [&] { return Count(host, "/api/win/amount") + Count(peer, "/api/win/amount") == 1; }, 10));
  // The payout is due 1.6 s after the result, plus the link; not 3 s later.
  EXPECT_LT(group.Time() - result, 2.2);
  group.RunFor(0.5);
  EXPECT_EQ(Total() + CutsReported(), 2000);
  EXPECT_EQ(Manager(host).pendingShowStakeSeat, 0);
}

// The winner's device comes to the end of its restart before the host's payout has reached it
// (here its result panel's time is shorter; a host that waited for a show stake, or a jittery
// link, does the same): it keeps the pot until the payout has come, so the payout is taken.
TEST_F(ShowSettlementTest, APayoutLaterThanTheWinnersRestartStillFindsThePot) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  Manager(peer)._sideShowHandler->sideShowAnnouncePanel->activeTime = 0.5f;
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(host));
  ASSERT_TRUE(Press(host, paths::kPack));
  ASSERT_TRUE(RunUntil([&] { return Count(peer, "/api/win/amount") == 1; }, 10))
      << peer.device->Log().Contains("UpdatedWinnerPrice dropped");
  EXPECT_FALSE(peer.device->Log().Contains("UpdatedWinnerPrice dropped"));
  EXPECT_EQ(Own(peer).myChips, 1000 - 200 - 100 + 500 - TableRules::HouseCut(500));
  EXPECT_EQ(SeatOf(host, peer).myChips, Own(peer).myChips);
  EXPECT_EQ(Manager(peer).totalChips, 0);  // the pot is emptied once it has been paid
}

}  // namespace
}  // namespace table::testing
