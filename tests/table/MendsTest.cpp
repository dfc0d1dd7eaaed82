#include <charconv>

#include "cards/PlayerCardRank.h"
#include "cards/cardPlayer.h"
#include "platform/net/NetworkView.h"
#include "scenes/GameScenePaths.h"
#include "table/CardFillController.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class MendsTest : public TableFixture {
 protected:
  int32_t CutReported(Phone& p) {
    int32_t total = 0;
    for (const auto& body : Bodies(p, "/api/earn/cal")) {
      const auto at = body.find("amount=");
      int32_t cut = 0;
      std::from_chars(body.data() + at + 7, body.data() + body.size(), cut);
      total += cut;
    }
    return total;
  }
};

TEST_F(MendsTest, PackingInTheLastMomentOfATurnStillEndsIt) {
  AddPhone("host", 1000);
  AddPhone("b", 1000);
  AddPhone("c", 1000);
  Seat();
  Phone* holder = WaitForTurn(15);
  ASSERT_NE(holder, nullptr);
  CardFillController& timer = *Own(*holder).m_cardFillController.Get();
  ASSERT_TRUE(RunUntil([&] { return timer.Fill() >= 0.99f; }, 11));
  ASSERT_TRUE(Press(*holder, paths::kPack));
  Phone* next = nullptr;
  EXPECT_TRUE(RunUntil([&] { return (next = TurnHolder()) != nullptr && next != holder; }, 3));
  EXPECT_EQ(Own(*holder).bettingState, BettingState::Fold);
  EXPECT_EQ(Own(*holder).currentTurn, 0);  // a pack, not a missed turn
}

TEST_F(MendsTest, AStakeTheChipsDoNotCoverIsNeverMade) {
  // S = 5: the entry is 10, a call is at least 10. With 7 chips left the turn packs at once.
  Phone& host = AddPhone("host", 1000, 5);
  Phone& peer = AddPhone("peer", 17, 5);
  Seat();
  ASSERT_TRUE(RunUntil([&] { return SeatOf(host, peer).bettingState == BettingState::Fold; }, 15));
  group.RunFor(1);
  EXPECT_EQ(Own(peer).myChips, 7);
  EXPECT_EQ(SeatOf(host, peer).myChips, 7);
  for (const auto& body : BalanceReports(peer))
    EXPECT_EQ(body.find("\"balanceAmount\":0"), std::string::npos) << body;
}

TEST_F(MendsTest, TheCallIsNotOfferedWithoutChipsToCoverIt) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 350);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  auto* call = peer.device->Find(paths::kCall)->GetComponent<platform::Button>();
  EXPECT_TRUE(call->interactable);
  Own(peer).myChips = 90;  // as after a loss elsewhere: 100 is no longer covered
  group.Step();
  EXPECT_FALSE(call->interactable);
  EXPECT_FALSE(Press(peer, paths::kCall));
  EXPECT_EQ(SeatOf(host, peer).myChips, 150);
}

TEST_F(MendsTest, TheShowStakeOfASlowRequesterIsPaidOutWithThePot) {
  // The requester's messages take 3 s to reach the service.
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000, 100, {3.0, 0.0, 0.0});
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer, 30));
  ASSERT_TRUE(Press(peer, paths::kShow));
  ASSERT_TRUE(RunUntil(
      [&] { return Count(host, "/api/win/amount") + Count(peer, "/api/win/amount") == 1; }, 30));
  group.RunFor(0.5);
  const int32_t cut = CutReported(host);
  EXPECT_EQ(cut, TableRules::HouseCut(500));  // entries 400 and the show stake of 100
  EXPECT_EQ(Own(host).myChips + Own(peer).myChips + cut, 2000);
}

TEST_F(MendsTest, OnlyTheOwnCardsAreLaidFaceUp) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  EXPECT_EQ(Own(host).m_cardPlayer->spawnedCards.size(), 3u);
  EXPECT_EQ(Own(host).m_cardPlayer->hand.size(), 3u);
  PlayerController& other = SeatOf(host, peer);
  EXPECT_EQ(other.m_cardPlayer->hand.size(), 3u);  // held, to compare a show
  EXPECT_TRUE(other.m_cardPlayer->spawnedCards.empty());
  EXPECT_TRUE(other.gameObject().Find("Hand/Slot0")->ChildCount() == 0);
}

TEST_F(MendsTest, WhatAnotherDeviceSendsIsCheckedBeforeItMovesChips) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  auto* view = Own(peer).View();
  const auto& raise = TableMessageCatalogue::Get("Raise");
  // A modified device stakes more than its chips, or a negative amount, on its own seat.
  view->Rpc(raise, {5000});
  view->Rpc(raise, {-300});
  group.RunFor(0.5);
  EXPECT_EQ(SeatOf(host, peer).myChips, 800);
  EXPECT_EQ(Manager(host).totalChips, 400);
  // A payout that does not come from the host is refused by the network layer; one from the
  // host larger than the pot, or a second one for the same deal, by the seat.
  const auto& price = TableMessageCatalogue::Get("UpdatedWinnerPrice");
  const std::string peerId = std::to_string(Own(peer).SeatId());
  EXPECT_FALSE(view->Rpc(price, {400, 0, peerId}));
  SeatOf(host, peer).View()->Rpc(price, {401, 0, peerId});
  group.RunFor(0.5);
  EXPECT_EQ(Own(peer).myChips, 800);
  EXPECT_EQ(SeatOf(host, peer).myChips, 800);
  EXPECT_TRUE(peer.device->Log().Contains("UpdatedWinnerPrice dropped"));
}

TEST_F(MendsTest, TheRankStoreKeepsRecordsOnlyForSeatsAtTheTable) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  auto* store = cards::PlayerCardRank::Instance.Get(*host.device);
  ASSERT_EQ(store->playerIDs.size(), 2u);
  // Any device may send a record; one for a seat that is not here is not kept.
  const auto& update = TableMessageCatalogue::Get("UpdateCardRanksRPC");
  for (int32_t id : {999999, 1, Own(peer).SeatId() + 1})
    Manager(peer).View()->Rpc(update,
                              {std::string("Rank: Trail, Top: Ace, Kicker: Ace, Flop: Ace"), id});
  group.RunFor(0.5);
  EXPECT_EQ(store->playerIDs.size(), 2u);
  EXPECT_TRUE(host.device->Log().Contains("UpdateCardRanksRPC dropped: seat 999999"));
}

TEST_F(MendsTest, ShowAndSideShowRequestsAreTheNamedSeatsOwn) {
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000);
  Phone& c = AddPhone("c", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  auto* view = Manager(c).View();
  // c asks in b's name; and c answers a perform it was never asked for.
  view->Rpc(TableMessageCatalogue::Get("RequestSideshow"), {std::to_string(Own(b).SeatId())});
  view->Rpc(TableMessageCatalogue::Get("PerformSideshow"),
            {static_cast<int32_t>(b.net->LocalActor()), static_cast<int32_t>(c.net->LocalActor())});
  group.RunFor(4);
  EXPECT_FALSE(SeatOf(host, b).showPending);
  EXPECT_NE(SeatOf(host, b).bettingState, BettingState::SideShow);
  EXPECT_EQ(SeatOf(host, b).bettingState, BettingState::inGame);
  EXPECT_EQ(SeatOf(host, c).bettingState, BettingState::inGame);
  EXPECT_TRUE(host.device->Log().Contains("RequestSideshow dropped"));
  EXPECT_TRUE(host.device->Log().Contains("PerformSideshow dropped"));
}

}  // namespace
}  // namespace table::testing
