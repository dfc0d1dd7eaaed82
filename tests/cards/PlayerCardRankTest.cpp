/*
 * Checks how rank records are stored per seat, cut into pieces and turned into player entries, and
 * how they are cleared. Records enter through SetCardRankForPlayer or UpdateCardRanksRPC, and
 * CreatePlayerList then splits the stored records, fills playerDataList and logs its steps. Most
 * tests use one store without a link, where a record is stored directly; the table test joins
 * three stores with links written by hand. Many log texts are compared word for word, so rewording
 * them in the store breaks these tests.
 */
#include <gtest/gtest.h>

#include "RankTexts.h"
#include "cards/PlayerCardRank.h"
#include "platform/engine/Device.h"

namespace cards {
namespace {

using Level = platform::DeviceLog::Level;

// Each test gets its own device and store, so no record or log line carries over. The store lives
// in an object of the device, so the pointer is good only as long as the device is.
class PlayerCardRankTest : public ::testing::Test {
 protected:
  PlayerCardRankTest() { store = &device.CreateObject("Table").AddComponent<PlayerCardRank>(); }
  platform::Device device;
  PlayerCardRank* store = nullptr;
};

TEST_F(PlayerCardRankTest, ParsesAWellFormedRecordWithTheExactWarnings) {
  store->SetCardRankForPlayer(1001, kKingPair);
  // Drops what storing the record may have logged, so that the seven lines counted below come from
  // CreatePlayerList alone.
  device.Log().Clear();
  store->CreatePlayerList();

  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(store->playerDataList.size(), 1u);
  const PlayerData& p = store->playerDataList[0];
  EXPECT_EQ(p.playerID, "1001");
  EXPECT_EQ(p.playerName, "1001");
  EXPECT_EQ(p.netViewID, 1001);
  EXPECT_EQ(p.rank, HandRank::Pair);
  EXPECT_EQ(p.valueIntial, CardRank::King);
  EXPECT_EQ(p.valueKicker, CardRank::King);
  EXPECT_EQ(p.valueFlop, CardRank::Five);
  EXPECT_EQ(p.lastState, GameState::NoState);

  // The lists after the first are named one place off from what they hold: valueSubstrings has the
  // Top piece, topSubstrings the Kicker, kickerSubstrings the Flop, and flopSubstrings the
  // padding. The leading spaces remain because the record is cut at the commas without trimming.
  EXPECT_EQ(store->rankSubstrings, std::vector<std::string>{"Rank: Pair"});
  EXPECT_EQ(store->valueSubstrings, std::vector<std::string>{" Top: King"});
  EXPECT_EQ(store->topSubstrings, std::vector<std::string>{" Kicker: King"});
  EXPECT_EQ(store->kickerSubstrings, std::vector<std::string>{" Flop: Five"});
  EXPECT_EQ(store->flopSubstrings, std::vector<std::string>{"Default"});

  // Every line, in order: one padding step (4 pieces to 5), then the entry's steps.
  const auto& lines = device.Log().Entries();
  std::vector<std::pair<Level, std::string>> got;
  for (const auto& e : lines)
    got.emplace_back(e.level, e.text);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].first, Level::Warning);
  // rfind with position 0 is a starts-with test; the end of this line is left unchecked.
  EXPECT_EQ(got[0].second.rfind(" tempList Added Default Value ", 0), 0u) << got[0].second;
  const std::vector<std::pair<Level, std::string>> rest = {
      {Level::Warning, "Filled splitted String with default values: " + kKingPair + ",Default"},
      {Level::Warning, "index 0"},
      {Level::Warning, "Parsing top value string:  Top: King"},
      {Level::Info, "Parsed top value: King"},
      {Level::Warning, "Extracted kicker value string:  Kicker: King"},
      {Level::Warning, "Parsed kicker value: King"},
  };
  // Offset by one, since got[0] is the padding line checked above.
  for (size_t i = 0; i < rest.size(); ++i)
    EXPECT_EQ(got[i + 1], rest[i]) << i;
}

TEST_F(PlayerCardRankTest, EachPieceFallsBackOnItsOwn) {
  struct Case {
    const char* record;
    HandRank rank;
    CardRank top, kicker, flop;
    int paddings;  // " tempList Added Default Value" warnings
  };
  // An unreadable rank falls back to HighCard and an unreadable value to Zero, without affecting
  // the other pieces. The key must match in case, so "rank:" is not found, while values may be in
  // any case. Paddings is five minus the number of pieces, but not below 0: "Rank: Trail" is one
  // piece and needs 4, a full record has four and needs 1, and six pieces need none.
  const Case cases[] = {
      {"Rank: Pairs, Top: Five, Kicker: Five, Flop: Two", HandRank::Pair, CardRank::Five,
       CardRank::Five, CardRank::Two, 1},
      {"rank: pair, Top: Five, Kicker: Five, Flop: Two", HandRank::HighCard, CardRank::Five,
       CardRank::Five, CardRank::Two, 1},
      {"Rank: trail, Top: seven, Kicker: SEVEN, Flop: Seven", HandRank::Trail, CardRank::Seven,
       CardRank::Seven, CardRank::Seven, 1},
      {"Rank: Color, Top: , Kicker: Kingg, Flop: 5", HandRank::Color, CardRank::Zero,
       CardRank::Zero, CardRank::Zero, 1},
      {"Rank: Trail", HandRank::Trail, CardRank::Zero, CardRank::Zero, CardRank::Zero, 4},
      {"garbage", HandRank::HighCard, CardRank::Zero, CardRank::Zero, CardRank::Zero, 4},
      // Pieces in the wrong places: each reader looks for its own key in its own piece.
      {"Rank: Pair, Kicker: King, Top: King, Flop: Five", HandRank::Pair, CardRank::Zero,
       CardRank::Zero, CardRank::Five, 1},
      // More than five pieces: all kept, the first five used, nothing padded.
      {"Rank: Sequence, Top: Ace, Kicker: Three, Flop: Two, x, y", HandRank::Sequence,
       CardRank::Ace, CardRank::Three, CardRank::Two, 0},
  };
  for (const auto& c : cases) {
    // The RPC is called directly, so no ownership test is involved. Without this clear, seat 7
    // would still hold the previous case's record and the new one would not be the only entry.
    store->ClearAllListRPC();
    device.Log().Clear();
    store->UpdateCardRanksRPC(c.record, 7);
    store->CreatePlayerList();
    ASSERT_EQ(store->playerDataList.size(), 1u) << c.record;
    const PlayerData& p = store->playerDataList[0];
    EXPECT_EQ(p.rank, c.rank) << c.record;
    EXPECT_EQ(p.valueIntial, c.top) << c.record;
    EXPECT_EQ(p.valueKicker, c.kicker) << c.record;
    EXPECT_EQ(p.valueFlop, c.flop) << c.record;
    int paddings = 0;
    // The comparison adds 1 for a line that starts with the padding text and 0 for any other.
    for (const auto& e : device.Log().Entries())
      paddings += e.text.rfind(" tempList Added Default Value ", 0) == 0;
    EXPECT_EQ(paddings, c.paddings) << c.record;
  }
  // The failure texts name the value that was read.
  store->ClearAllListRPC();
  // An empty Top value is reported as 'Default', while a misspelt Kicker is reported as it was
  // written.
  store->UpdateCardRanksRPC("Rank: Color, Top: , Kicker: Kingg, Flop: 5", 8);
  store->CreatePlayerList();
  EXPECT_EQ(device.Log().Count(Level::Warning, "Failed to parse top value: 'Default'"), 1);
  EXPECT_EQ(device.Log().Count(Level::Warning, "Failed to parse kicker value: 'Kingg'"), 1);
  EXPECT_EQ(store->splittedString.size(), 5u);
  EXPECT_EQ(store->splittedString[4], "Default");
}

TEST_F(PlayerCardRankTest, StoresOneRecordPerSeatFromEveryDevice) {
  // The same seat's record from three devices is kept once.
  for (int device = 0; device < 3; ++device)
    store->UpdateCardRanksRPC(kKingPair, 1001);
  // Repeats are recognised by seat id and not by text, as the next check with two equal hands
  // shows.
  EXPECT_EQ(store->allCardData.size(), 1u);
  // Two seats whose records read the same are both kept, each under its own id.
  store->SetCardRankForPlayer(1002, kKingPair);
  EXPECT_EQ(store->allCardData, (std::vector<std::string>{kKingPair, kKingPair}));
  EXPECT_EQ(store->playerIDs, (std::vector<std::string>{"1001", "1002"}));
  // Empty records are never stored.
  store->SetCardRankForPlayer(1003, "");
  store->UpdateCardRanksRPC("", 1004);
  EXPECT_EQ(store->allCardData.size(), 2u);

  // The argument is a position in the stored records and not a seat id: 1 is the second record,
  // that of seat 1002. Positions outside the list give "Unknown".
  EXPECT_EQ(store->GetCardRankForPlayer(1), kKingPair);
  EXPECT_EQ(store->GetCardRankForPlayer(5), "Unknown");
  EXPECT_EQ(store->GetCardRankForPlayer(-1), "Unknown");
}

TEST_F(PlayerCardRankTest, PiecesStayWithTheirRecordWhenParsedAgain) {
  store->UpdateCardRanksRPC("Rank: Pair, Top: King, Kicker: King, Flop: Five", 1);
  store->UpdateCardRanksRPC("Rank: Trail, Top: Two, Kicker: Two, Flop: Two", 2);
  store->CreatePlayerList();
  store->UpdateCardRanksRPC("Rank: Color, Top: Jack, Kicker: Seven, Flop: Two", 3);
  store->CreatePlayerList();
  // The second call parses all three records again and appends to the list, so there are 2 + 3 = 5
  // entries. The piece lists do not grow that way and hold one item per record.
  ASSERT_EQ(store->playerDataList.size(), 5u);
  EXPECT_EQ(store->rankSubstrings.size(), 3u);
  // The last entry comes from the newest record. Leftover pieces from the first pass would give it
  // another record's rank.
  const PlayerData& third = store->playerDataList.back();
  EXPECT_EQ(third.netViewID, 3);
  EXPECT_EQ(third.rank, HandRank::Color);
  EXPECT_EQ(third.valueIntial, CardRank::Jack);

  // Bad indexes do nothing; a value step with a bad index falls back rather than read past.
  store->SplittingDemo(-1);
  // With three records the valid indexes are 0 to 2, so this is the first one past the end.
  store->SplittingDemo(3);
  EXPECT_EQ(store->playerDataList.size(), 5u);
  PlayerData p;
  // Starts from Ace so that the fall back to Zero can be told from a value left untouched.
  p.valueIntial = p.valueKicker = p.valueFlop = CardRank::Ace;
  store->SetInitialValue(p, 9);
  store->SetKickerValue(p, 9);
  store->SetFlopValue(p, 9);
  EXPECT_EQ(p.valueIntial, CardRank::Zero);
  EXPECT_EQ(p.valueKicker, CardRank::Zero);
  EXPECT_EQ(p.valueFlop, CardRank::Zero);
  EXPECT_TRUE(device.Log().Contains("Exception occurred while parsing kicker value: "));

  // An entry is only made for a record that has a seat: none for a position past the ids, and
  // none (rather than seat 0) for an id that is no number.
  store->AddPlayerInfos(7);
  // The id begins with a digit, so a conversion that stops at the first bad character would accept
  // it as seat 1. The whole text has to be a number.
  store->playerIDs[0] = "1x";
  store->SplittingDemo(0);
  EXPECT_EQ(store->playerDataList.size(), 5u);
  EXPECT_EQ(device.Log().Count(Level::Error, "No rank record at index 7; no entry made."), 1);
  EXPECT_EQ(device.Log().Count(Level::Error,
                               "Seat id '1x' of rank record 0 is no number; no "
                               "entry made."),
            1);
}

TEST_F(PlayerCardRankTest, ClearingEmptiesEverythingAndOnlyTheOwnerSendsIt) {
  store->UpdateCardRanksRPC(kKingPair, 1001);
  store->CreatePlayerList();
  // Makes sure the split slots are filled first, or finding them reset later would prove nothing.
  ASSERT_EQ(store->splittedString.size(), 5u);

  // The link captures this by reference, so changing it later switches ownership without setting a
  // new link.
  bool mine = false;
  int clears = 0;
  // The callbacks are, in order, the ownership test, the record sender and the clear sender. The
  // record sender can be null here because no record is set through the link. The clear sender has
  // to call ClearAllListRPC itself, since ClearAllList only sends.
  store->SetLink({[&] { return mine; }, nullptr,
                  [&] {
                    ++clears;
                    store->ClearAllListRPC();
                  }});
  store->ClearAllList();
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(store->allCardData.size(), 1u);
  mine = true;
  store->ClearAllList();
  EXPECT_EQ(clears, 1);

  EXPECT_TRUE(store->allCardData.empty());
  EXPECT_TRUE(store->playerIDs.empty());
  EXPECT_TRUE(store->rankSubstrings.empty());
  EXPECT_TRUE(store->flopSubstrings.empty());
  EXPECT_TRUE(store->playerDataList.empty());
  // The slots are kept and set to none, which no split can give (a piece may be empty).
  EXPECT_EQ(store->splittedString, std::vector<std::optional<std::string>>(5));
  // Parsing an empty store must not bring back entries from the cleared records.
  store->CreatePlayerList();
  EXPECT_TRUE(store->playerDataList.empty());
}

TEST(PlayerCardRankTableTest, RecordsReachEveryDeviceOncePerSeat) {
  // Three devices, each with its table store; a send to all runs on the sender first.
  platform::Device devices[3];
  PlayerCardRank* stores[3];
  for (int i = 0; i < 3; ++i)
    stores[i] = &devices[i].CreateObject("Table").AddComponent<PlayerCardRank>();
  // The index is captured by value because the callbacks run after the loop has ended; the array
  // is captured by reference and outlives them. Only store 0 counts itself as owner.
  for (int i = 0; i < 3; ++i)
    stores[i]->SetLink({[i] { return i == 0; },
                        [&stores](const std::string& record, int32_t id) {
                          for (auto* s : stores)
                            s->UpdateCardRanksRPC(record, id);
                        },
                        [&stores] {
                          for (auto* s : stores)
                            s->ClearAllListRPC();
                        }});
  // Every device sends every seat's record; seats 11 and 12 hold equal hands.
  const std::pair<int32_t, std::string> seats[] = {
      {11, kKingPair}, {12, kKingPair}, {13, "Rank: Trail, Top: Two, Kicker: Two, Flop: Two"}};
  // Nine sends reach three stores each, 27 calls in all, yet each store keeps three records. Seats
  // 11 and 12 show that equal hands are not merged.
  for (auto* s : stores)
    for (const auto& [id, record] : seats)
      s->SetCardRankForPlayer(id, record);
  for (auto* s : stores) {
    // The links call every store directly, so the seats arrive in the same order everywhere.
    EXPECT_EQ(s->playerIDs, (std::vector<std::string>{"11", "12", "13"}));
    s->CreatePlayerList();
    ASSERT_EQ(s->playerDataList.size(), 3u);
    EXPECT_EQ(s->playerDataList[2].rank, HandRank::Trail);
  }
  stores[1]->ClearAllList();  // not the owner: nothing happens
  EXPECT_EQ(stores[2]->allCardData.size(), 3u);
  stores[0]->ClearAllList();
  // The owner's clear goes through its link to every store, not just its own.
  for (auto* s : stores)
    EXPECT_TRUE(s->allCardData.empty());
}

TEST(PlayerCardRankInstanceTest, FirstStoreWinsAndASecondDestroysItself) {
  platform::Device device;
  auto& first = device.CreateObject("Table").AddComponent<PlayerCardRank>();
  auto& secondObject = device.CreateObject("Table2");
  secondObject.AddComponent<PlayerCardRank>();
  // A Ref is used because the object is destroyed during the test; it can be asked whether its
  // target is gone, which a plain reference cannot.
  platform::Ref<platform::GameObject> second(&secondObject);
  EXPECT_EQ(PlayerCardRank::Instance.Get(device), &first);
  // The second object's removal is checked after a step, while the slot is checked both before and
  // after, so the second store never shows up as the instance.
  device.Step();
  EXPECT_TRUE(second.IsEmpty());
  EXPECT_EQ(PlayerCardRank::Instance.Get(device), &first);
}

}  // namespace
}  // namespace cards
