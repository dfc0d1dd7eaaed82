#include "platform/engine/Image.h"
#include "scenes/GameScenePaths.h"
#include "table/CardFillController.h"
#include "table/WaitingRoom.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class TurnTest : public TableFixture {};

TEST_F(TurnTest, SeeingOutOfTurnDoesNotMoveTheTurnOrder) {
  Phone& host = AddPhone("host", 5000);
  Phone& b = AddPhone("b", 5000);
  Phone& c = AddPhone("c", 5000);
  Phone& d = AddPhone("d", 5000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  ASSERT_TRUE(Press(b, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(c));
  // The host looks at its cards while c holds the turn.
  ASSERT_TRUE(PressSeat(host, paths::kSeatSee));
  group.Step();
  EXPECT_EQ(Own(host).bettingState, BettingState::Seen);
  ASSERT_TRUE(Press(c, paths::kCall));
  Phone* next = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (next = TurnHolder()) != nullptr && next != &c; }, 5));
  EXPECT_EQ(next, &d);
}

TEST_F(TurnTest, TheTimerWarnsFromHalfTimeAndPacksAtTheEnd) {
  Phone& host = AddPhone("host", 5000);
  Phone& peer = AddPhone("peer", 5000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  const double start = group.Time();
  CardFillController& ring = *Own(peer).m_cardFillController.Get();
  ASSERT_TRUE(RunUntil([&] { return ring.Fill() >= 0.5f; }, 11));
  EXPECT_NEAR(group.Time() - start, 5.0, 0.2);
  // The host's copy of the ring runs too, but only the owner packs.
  EXPECT_GT(SeatOf(host, peer).m_cardFillController->Fill(), 0.4f);
  ASSERT_TRUE(RunUntil([&] { return Own(peer).bettingState == BettingState::Fold; }, 6));
  EXPECT_NEAR(group.Time() - start, 10.0, 0.2);
  EXPECT_EQ(Own(peer).currentTurn, 1);
}

TEST_F(TurnTest, TheFourthMissedTurnInARowClosesTheApp) {
  Phone& host = AddPhone("host", 50000);
  Phone& peer = AddPhone("peer", 50000);
  Seat();
  // The host calls on every turn; the peer never acts.
  std::vector<int> countsAtExpiry;
  int last = 0;
  const bool quit = RunUntil(
      [&] {
        if (Own(host).isTurn && Press(host, paths::kCall))
          return false;
        if (Own(peer).currentTurn != last) {
          last = Own(peer).currentTurn;
          countsAtExpiry.push_back(last);
          if (last < 4) {
            EXPECT_FALSE(peer.device->App().QuitRequested()) << last;
          }
        }
        return peer.device->App().QuitRequested();
      },
      200);
  EXPECT_TRUE(quit);
  EXPECT_EQ(countsAtExpiry, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TurnTest, ASeatLeftOutOfADealComesBackWhenItAnnouncesItself) {
  Phone& host = AddPhone("host", 5000);
  Phone& b = AddPhone("b", 5000);
  Phone& c = AddPhone("c", 5000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  // On b's device c's seat has not announced itself when the next deal starts.
  SeatOf(b, c).isPlayerReady = false;
  ASSERT_TRUE(Press(b, paths::kPack));
  ASSERT_TRUE(WaitForTurnOf(c));
  ASSERT_TRUE(Press(c, paths::kPack));
  ASSERT_TRUE(WaitForDeal(b, 2));
  auto& waiting = WaitingRoom::instance.Get(*b.device)->pController;
  EXPECT_EQ(waiting.size(), 2u);
  // Its announcement arrives: it is back in the waiting list and plays from the next deal.
  Own(c).Send("PlayerReady", {Own(c).SeatId()});
  group.RunFor(0.5);
  EXPECT_EQ(waiting.size(), 3u);
  ASSERT_TRUE(WaitForTurn(15));
  Phone* holder = TurnHolder();
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(Press(*holder, paths::kPack));
  ASSERT_TRUE(WaitForDeal(b, 3, 30));
  group.RunFor(0.5);
  EXPECT_EQ(Manager(b).players.size(), 3u);
  EXPECT_EQ(Manager(host).players.size(), 3u);
}

}  // namespace
}  // namespace table::testing
