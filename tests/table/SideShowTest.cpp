#include "cards/CardDatabase.h"
#include "cards/GameManager.h"
#include "scenes/GameScenePaths.h"
#include "table/CardFillController.h"
#include "table/SideShowHandler.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class SideShowTest : public TableFixture {
 protected:
  cards::CardPtr Card(Phone& p, cards::CardRank rank, cards::CardSuit suit) {
    for (const auto& card : cards::GameManager::Instance.Get(*p.device)->cardDatabase->cards)
      if (card->rank == rank && card->suit == suit)
        return card;
    return nullptr;
  }
  // Plays one turn of `p`: sees the cards, then calls.
  void SeeAndCall(Phone& p) {
    ASSERT_TRUE(WaitForTurnOf(p)) << p.name;
    ASSERT_TRUE(PressSeat(p, paths::kSeatSee)) << p.name;
    group.Step();
    ASSERT_TRUE(Press(p, paths::kCall)) << p.name;
  }
};

TEST_F(SideShowTest, ARequesterWaitingForItsSideShowIsNotPackedByItsTimer) {
  using cards::CardRank;
  using cards::CardSuit;
  Phone& host = AddPhone("host", 5000);
  Phone& b = AddPhone("b", 5000);
  Phone& c = AddPhone("c", 5000);
  Seat();
  // The first deal ends quickly; the second deals the host a Trail and the others a Pair.
  auto& manager = Manager(host);
  manager.isDebug = true;
  manager.DebugCards1 = {Card(host, CardRank::Ace, CardSuit::Hearts),
                         Card(host, CardRank::Ace, CardSuit::Diamonds),
                         Card(host, CardRank::Ace, CardSuit::Clubs)};
  manager.DebugCards2 = {Card(host, CardRank::King, CardSuit::Hearts),
                         Card(host, CardRank::King, CardSuit::Diamonds),
                         Card(host, CardRank::Five, CardSuit::Spades)};
  ASSERT_TRUE(WaitForTurnOf(b));
  ASSERT_TRUE(Press(b, paths::kPack));
  ASSERT_TRUE(WaitForTurnOf(c));
  ASSERT_TRUE(Press(c, paths::kPack));
  ASSERT_TRUE(WaitForDeal(host, 2));
  SeeAndCall(host);
  SeeAndCall(b);
  SeeAndCall(c);
  ASSERT_TRUE(WaitForTurnOf(host));
  group.Step();
  EXPECT_TRUE(host.device->Find(paths::kShow)->activeSelf());
  EXPECT_EQ(host.device->Find(paths::kShowLabel)->GetComponent<platform::Text>()->text,
            "Side Show");
  // Ask late in the turn: the side show settles after the ring would have filled.
  CardFillController& ring = *Own(host).m_cardFillController.Get();
  ASSERT_TRUE(RunUntil([&] { return ring.Fill() >= 0.8f; }, 10));
  const int32_t before = Own(host).myChips;
  ASSERT_TRUE(Press(host, paths::kShow));
  group.Step();
  // While it is pending the call controls stay hidden, whatever the frame rule says.
  EXPECT_FALSE(host.device->Find(paths::kCallControls)->activeSelf());
  EXPECT_FALSE(Press(host, paths::kCall));
  ASSERT_TRUE(RunUntil([&] { return SeatOf(host, b).bettingState == BettingState::Fold; }, 5));
  // b (asked, and losing) and the host see both hands; c sees the message.
  EXPECT_EQ(b.device->Find(paths::kSideShowResultText0)->GetComponent<platform::Text>()->text,
            "Winner");
  EXPECT_EQ(b.device->Find(paths::kSideShowResultText1)->GetComponent<platform::Text>()->text,
            "Loser");
  EXPECT_EQ(c.device->Find(paths::kSideShowMessage)->GetComponent<platform::Text>()->text,
            "host wins the sideshow.");
  // 3.1 s later the winning requester makes its ordinary call (seen: 200), not a timer pack.
  ASSERT_TRUE(RunUntil([&] { return Own(host).myChips == before - 200; }, 5));
  EXPECT_NE(Own(host).bettingState, BettingState::Fold);
  EXPECT_EQ(Own(host).currentTurn, 0);
  EXPECT_EQ(SeatOf(c, host).myChips, before - 200);
}

}  // namespace
}  // namespace table::testing
