#include "platform/engine/Button.h"
#include "platform/net/NetworkView.h"
#include "scenes/GameScenePaths.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class DealMoneyTest : public TableFixture {};

// A payout is the host's, once per deal, and no more than this device counted in the pot; a
// cut is never negative. Pot 400 at the peer's first turn: both seats hold 800.
TEST_F(DealMoneyTest, APayoutIsDroppedUnlessItFitsThePotOncePerDeal) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_EQ(Manager(peer).totalChips, 400);
  const auto& price = TableMessageCatalogue::Get("UpdatedWinnerPrice");
  const std::string peerId = std::to_string(Own(peer).SeatId());
  auto* hostsCopy = SeatOf(host, peer).View();
  struct Case {
    int32_t amount, cut;
    int32_t chipsAfter;  // the peer's chips on both devices
  };
  for (const Case c : {Case{400, 8, 800},    // with its cut, more than the pot
                       Case{400, -8, 800},   // a negative cut
                       Case{0, 0, 800},      // nothing to pay
                       Case{392, 8, 1192},   // the pot less its cut
                       Case{392, 8, 1192}})  // the same payout again
  {
    SCOPED_TRACE(std::to_string(c.amount) + " + " + std::to_string(c.cut));
    ASSERT_TRUE(hostsCopy->Rpc(price, {c.amount, c.cut, peerId}));
    group.RunFor(0.3);
    EXPECT_EQ(Own(peer).myChips, c.chipsAfter);
    EXPECT_EQ(SeatOf(host, peer).myChips, c.chipsAfter);
  }
  EXPECT_EQ(Count(peer, "/api/win/amount"), 1);
}

// The chip check after a deal asks for the next entry stake and no more: a player left with
// exactly that much stays and pays it.
TEST_F(DealMoneyTest, ChipsThatExactlyCoverTheNextEntryStay) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 600);  // 400 after the entry, 200 after a seen call
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(PressSeat(peer, paths::kSeatSee));
  group.Step();
  ASSERT_TRUE(Press(peer, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(host));
  ASSERT_TRUE(Press(host, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_EQ(Own(peer).myChips, TableRules::EntryStake(100));
  ASSERT_TRUE(Press(peer, paths::kPack));
  ASSERT_TRUE(WaitForDeal(host, 2));
  ASSERT_TRUE(WaitForDeal(peer, 2));
  group.RunFor(1);
  EXPECT_TRUE(peer.net->InRoom());
  EXPECT_EQ(Manager(host).players.size(), 2u);
  EXPECT_EQ(Own(peer).myChips, 0);
  EXPECT_EQ(SeatOf(host, peer).myChips, 0);
  EXPECT_EQ(Manager(host).totalChips, 400);
}

// Room keys for the chips name their owner and never collide, however far apart two players
// came in.
TEST(ChipsKeyTest, EveryPlayerHasItsOwnKey) {
  EXPECT_EQ(PlayerController::ChipsKey(7), "Chips7");
  EXPECT_NE(PlayerController::ChipsKey(1), PlayerController::ChipsKey(33));
  EXPECT_NE(PlayerController::ChipsKey(2), PlayerController::ChipsKey(66));
}

// A start that arrives while a deal is being played does not empty its pot nor take the entry
// stakes again.
TEST_F(DealMoneyTest, AStartDuringADealInPlayIsDropped) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  const int64_t deal = Manager(peer).dealNumber;
  auto* room = WaitingRoom::instance.Get(*host.device);
  ASSERT_TRUE(room->View()->Rpc(TableMessageCatalogue::Get("StartGameRPC"), {}));
  group.RunFor(1);
  for (Phone* p : {&host, &peer}) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(Manager(*p).dealNumber, deal);
    EXPECT_EQ(Manager(*p).totalChips, 400);
    EXPECT_EQ(Own(*p).myChips, 800);
    EXPECT_TRUE(p->device->Log().Contains("StartGameRPC dropped"));
  }
  // The deal goes on to its end and is paid.
  ASSERT_TRUE(Press(peer, paths::kPack));
  ASSERT_TRUE(RunUntil([&] { return Own(host).myChips == 800 + 392; }, 10));
  EXPECT_EQ(SeatOf(peer, host).myChips, 800 + 392);
}

// Nothing orders the host's start against another player's entry stake: a stake that reaches a
// device after it has seen the last deal paid and before the next start has reached it counts in
// the next deal's pot there.
TEST_F(DealMoneyTest, AStakeArrivingBeforeTheStartCountsInTheNextPot) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kPack));
  PlayerController& hostOnPeer = SeatOf(peer, host);
  ASSERT_TRUE(RunUntil([&] { return hostOnPeer.paidDeal == Manager(peer).dealNumber; }, 10));
  ASSERT_EQ(Manager(peer).dealNumber, 1);
  // As if a third player's entry stake had overtaken the start on its way to this device.
  hostOnPeer.Raise(200);
  EXPECT_EQ(Manager(peer).HeldStakes(), 200);
  ASSERT_TRUE(WaitForDeal(peer, 2));
  group.RunFor(0.5);
  EXPECT_EQ(Manager(peer).totalChips, 200 + 400);
  EXPECT_EQ(Manager(peer).HeldStakes(), 0);
}

// After a show the call button comes back on every later turn.
TEST_F(DealMoneyTest, TheCallButtonComesBackAfterAShow) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  ASSERT_TRUE(Press(peer, paths::kShow));
  ASSERT_TRUE(WaitForDeal(host, 2));
  for (int turn = 0; turn < 2; ++turn) {
    Phone* holder = WaitForTurn(15);
    ASSERT_NE(holder, nullptr);
    group.Step();
    auto* call = holder->device->Find(paths::kCall);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->activeInHierarchy()) << holder->name << ", turn " << turn;
    ASSERT_TRUE(Press(*holder, paths::kCall));
    group.RunFor(0.5);
  }
}

// The own cards lie face down while blind, turn up when seen, and a pack does not turn them.
TEST_F(DealMoneyTest, TheOwnCardsLieFaceDownUntilSeen) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  auto faceUp = [&](Phone& p) {
    int up = 0;
    for (const auto& visual : Own(p).m_cardPlayer->spawnedCards)
      up += visual && visual->activeSelf();
    return up;
  };
  auto backs = [&](Phone& p) { return Own(p).gameObject().Find("SeenCards/BackCards"); };
  for (Phone* p : {&host, &peer}) {
    SCOPED_TRACE(p->name);
    ASSERT_EQ(Own(*p).m_cardPlayer->spawnedCards.size(), 3u);
    EXPECT_EQ(faceUp(*p), 0);
    EXPECT_TRUE(backs(*p)->activeSelf());
  }
  ASSERT_TRUE(PressSeat(peer, paths::kSeatSee));
  group.RunFor(0.2);
  EXPECT_EQ(faceUp(peer), 3);
  EXPECT_FALSE(backs(peer)->activeSelf());
  ASSERT_TRUE(Press(peer, paths::kCall));
  ASSERT_TRUE(WaitForTurnOf(host));
  ASSERT_TRUE(Press(host, paths::kPack));  // blind
  group.RunFor(0.5);
  EXPECT_EQ(Own(host).m_cardPlayer->spawnedCards.size(), 3u);
  EXPECT_EQ(faceUp(host), 0);
  EXPECT_TRUE(backs(host)->activeSelf());
}

}  // namespace
}  // namespace table::testing
