/*
 * Seats several simulated phones at one table and compares what each phone holds: the order of
 * seats, the number of seats and player managers, who takes part in a deal, and the chips after a
 * show. Phones are added first, then Seat() puts them in one room and loads the table; only after
 * that can Own, SeatOf and Manager be used. Since the phones share one virtual clock, a change
 * made on one is checked on another after running the group.
 */
#include "lobby/PlayerManager.h"
#include "scenes/GameScenePaths.h"
#include "table/SpawnManager.h"
#include "table/Spawnpoint.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class SeatingTest : public TableFixture {
 protected:
  // The seat ids at positions 0.. on this phone.
  std::vector<int32_t> Layout(Phone& p) {
    std::vector<int32_t> ids;
    // Empty points are skipped, so an index in the result counts occupied points only, and a gap
    // between players would not show.
    for (const auto& point : SpawnManager::Instance.Get(*p.device)->spawnpoints) {
      point->SetMyChild();
      if (point->myPlayer)
        ids.push_back(point->myPlayer->SeatId());
    }
    return ids;
  }
};

TEST_F(SeatingTest, EveryDeviceSeatsItsOwnPlayerFirstAndTheOthersInSeatOrder) {
  Phone& a = AddPhone("a", 1000);
  Phone& b = AddPhone("b", 1000);
  Phone& c = AddPhone("c", 1000);
  Phone& d = AddPhone("d", 1000);
  Seat();
  const int32_t ia = Own(a).SeatId(), ib = Own(b).SeatId(), ic = Own(c).SeatId(),
                id = Own(d).SeatId();
  // Each list is the same circle of seats begun at the phone's own: c starts at ic, goes on to id,
  // then wraps round to ia and ib.
  EXPECT_EQ(Layout(a), (std::vector<int32_t>{ia, ib, ic, id}));
  EXPECT_EQ(Layout(c), (std::vector<int32_t>{ic, id, ia, ib}));
  EXPECT_EQ(Layout(d), (std::vector<int32_t>{id, ia, ib, ic}));
  // Every device has exactly one seat and one player manager of each player.
  for (auto& p : phones) {
    EXPECT_EQ(scenes::Seats(*p->device).size(), 4u);
    EXPECT_EQ(p->device->FindObjectsOfType<lobby::PlayerManager>(true).size(), 4u);
  }
}

TEST_F(SeatingTest, ASecondLoadOfTheTableDoesNotSeatThePlayerTwice) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  // The room manager hears the table scene loaded again while the peer is in the same room.
  peer.device->Scenes().SceneLoaded().Emit(paths::kBuildIndex, paths::kSceneName);
  // A second seat would need time to reach the host, so counting at once could pass wrongly.
  group.RunFor(1);
  EXPECT_EQ(scenes::Seats(*host.device).size(), 2u);
  EXPECT_EQ(host.device->FindObjectsOfType<lobby::PlayerManager>(true).size(), 2u);
  EXPECT_TRUE(peer.device->Log().Contains("seated already"));
}

TEST_F(SeatingTest, APlayerArrivingMidDealWaitsForTheNextDeal) {
  Phone& host = AddPhone("host", 1000);
  Phone& b = AddPhone("b", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b));
  Phone& late = AddPhone("late", 1000);
  // Seat() waited only for the phones present then, so the late one must be connected before it
  // can join.
  ASSERT_TRUE(RunUntil([&] { return late.net->IsConnectedAndReady(); }, 10));
  Join(late);
  ASSERT_TRUE(RunUntil([&] { return scenes::Seats(*host.device).size() == 3; }, 10));
  group.RunFor(1);
  EXPECT_EQ(Own(late).bettingState, BettingState::None);
  EXPECT_EQ(Own(late).myChips, 1000);  // paid nothing
  EXPECT_EQ(Manager(host).players.size(), 2u);
  ASSERT_TRUE(Press(b, paths::kPack));
  // Any deal number from 1 up ends this wait, so it does not depend on the late table having
  // counted the deal it missed.
  ASSERT_TRUE(WaitForDeal(late, 1, 20));
  group.RunFor(1);
  EXPECT_EQ(Manager(host).players.size(), 3u);
  EXPECT_EQ(Manager(late).players.size(), 3u);
  EXPECT_EQ(Own(late).myChips, 800);
  EXPECT_EQ(SeatOf(host, late).myChips, 800);
}

TEST_F(SeatingTest, TheShowComparesBothHandsAndChargesTheRequester) {
  Phone& host = AddPhone("host", 1000);
  Phone& peer = AddPhone("peer", 1000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(peer));
  EXPECT_EQ(peer.device->Find(paths::kShowLabel)->GetComponent<platform::Text>()->text, "Show");
  ASSERT_TRUE(Press(peer, paths::kShow));
  ASSERT_TRUE(RunUntil([&] { return Manager(host).dealSettled && Manager(peer).dealSettled; }, 5));
  // Both hands are shown to both players, the winner in block 0.
  for (Phone* p : {&host, &peer}) {
    EXPECT_EQ(p->device->Find(paths::kSideShowResultText0)->GetComponent<platform::Text>()->text,
              "Winner");
    EXPECT_EQ(p->device->Find(paths::kSideShowResultText1)->GetComponent<platform::Text>()->text,
              "Loser");
  }
  // The cards are not fixed, so either phone may report the win; the sum accepts both.
  ASSERT_TRUE(RunUntil(
      [&] { return Count(host, "/api/win/amount") + Count(peer, "/api/win/amount") == 1; }, 5));
  group.RunFor(0.5);
  // The requester paid its blind stake of 100 into the pot of 500; the winner took 490.
  const int32_t total = Own(host).myChips + Own(peer).myChips;
  EXPECT_EQ(total, 2000 - 10);
  const bool hostWon = Count(host, "/api/win/amount") == 1;
  // The loser's chips depend on who asked: a losing peer has 1000 - 200 - 100 = 700, a losing host
  // 1000 - 200 = 800.
  EXPECT_EQ(hostWon ? Own(peer).myChips : Own(host).myChips, hostWon ? 700 : 800);
  EXPECT_EQ(SeatOf(host, peer).myChips, Own(peer).myChips);
  EXPECT_EQ(SeatOf(peer, host).myChips, Own(host).myChips);
}

}  // namespace
}  // namespace table::testing
