#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RankTexts.h"
#include "cards/PlayerCardRank.h"
#include "platform/engine/Device.h"

namespace cards {
namespace {

// A seat is one entry whatever order the records arrive in, and the record this device
// computed is the one kept for it.
TEST(RankRecordSeatTest, OwnRecordReplacesOneReceivedEarlierForTheSameSeat) {
  platform::Device device;
  auto& store = device.CreateObject("Table").AddComponent<PlayerCardRank>();
  store.UpdateCardRanksRPC(kTrail, 1001);  // another device's word, first to arrive
  store.UpdateCardRanksRPC(kKingPair, 1002);
  store.SetCardRankForPlayer(1001, kKingPair);
  EXPECT_EQ(store.playerIDs, (std::vector<std::string>{"1001", "1002"}));
  EXPECT_EQ(store.allCardData, (std::vector<std::string>{kKingPair, kKingPair}));

  // Later copies from other devices change nothing.
  store.UpdateCardRanksRPC(kTrail, 1001);
  EXPECT_EQ(store.allCardData, (std::vector<std::string>{kKingPair, kKingPair}));

  store.CreatePlayerList();
  ASSERT_EQ(store.playerDataList.size(), 2u);
  EXPECT_EQ(store.playerDataList[0].netViewID, 1001);
  EXPECT_EQ(store.playerDataList[0].rank, HandRank::Pair);
}

}  // namespace
}  // namespace cards
