/*
 * Checks the pack of 52 cards and its transfer as JSON. Standard builds the pack, ToJson writes
 * it, and OverwriteFromJson replaces a database's list only if the whole text describes a valid
 * pack. A database that already holds a matching card keeps its own object, so pointers held
 * elsewhere stay good. On any fault tried here the list is unchanged and one error names the
 * reason.
 */
#include <gtest/gtest.h>

#include <set>

#include "cards/CardDatabase.h"
#include "platform/engine/DeviceLog.h"

namespace cards {
namespace {

TEST(CardDatabaseTest, StandardPackHoldsEachCardOnceWithItsName) {
  const CardDatabase db = CardDatabase::Standard();
  ASSERT_EQ(db.cards.size(), 52u);
  // Sets drop repeats, so 52 names and 52 faces at the end mean that neither occurs twice.
  std::set<std::string> names;
  std::set<std::pair<CardSuit, CardRank>> faces;
  for (const auto& card : db.cards) {
    names.insert(card->cardName);
    faces.insert({card->suit, card->rank});
    EXPECT_EQ(card->cardValue, static_cast<int32_t>(card->rank)) << card->cardName;
    EXPECT_TRUE(IsPlayingRank(card->rank));
  }
  EXPECT_EQ(names.size(), 52u);
  EXPECT_EQ(faces.size(), 52u);
  EXPECT_TRUE(names.count("Ace of Spades"));
  EXPECT_TRUE(names.count("Ten of Hearts"));
  EXPECT_TRUE(names.count("Two of Clubs"));
  EXPECT_EQ(db.cards.front()->cardName, "Two of Hearts");
}

TEST(CardDatabaseTest, SyncRoundTripKeepsKnownCardObjects) {
  platform::DeviceLog log;
  const CardDatabase host = CardDatabase::Standard();
  const std::string json = host.ToJson();
  // rfind with position 0 can match only at the very start, which makes this a prefix test. It
  // also pins the order of the fields, on which the text replacements in the next test depend.
  EXPECT_EQ(json.rfind("{\"cards\":[{\"cardName\":\"Two of Hearts\",\"cardValue\":2,", 0), 0u)
      << json.substr(0, 80);

  CardDatabase peer = CardDatabase::Standard();
  const CardPtr before = peer.cards[10];
  ASSERT_TRUE(peer.OverwriteFromJson(json, log));
  ASSERT_EQ(peer.cards.size(), 52u);
  EXPECT_EQ(peer.cards[10], before);  // same definition: the peer's own card object stays

  // An empty database receives the definitions as new cards.
  CardDatabase fresh;
  ASSERT_TRUE(fresh.OverwriteFromJson(json, log));
  ASSERT_EQ(fresh.cards.size(), 52u);
  for (size_t i = 0; i < 52; ++i) {
    EXPECT_EQ(fresh.cards[i]->cardName, host.cards[i]->cardName);
    EXPECT_EQ(fresh.cards[i]->cardValue, host.cards[i]->cardValue);
    EXPECT_EQ(fresh.cards[i]->suit, host.cards[i]->suit);
    EXPECT_EQ(fresh.cards[i]->rank, host.cards[i]->rank);
  }
  EXPECT_TRUE(log.Entries().empty());
}

TEST(CardDatabaseTest, BadSyncIsLoggedAndChangesNothing) {
  const std::string good = CardDatabase::Standard().ToJson();
  // Changes the first occurrence only, which for the texts used here lies in the first card, Two
  // of Hearts. The text must be present: replacing at npos throws.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Keeps the first count cards; it does not leave out that many. So without(51) is a pack one
  // card short.
  auto without = [&](size_t count) {
    CardDatabase db = CardDatabase::Standard();
    db.cards.resize(count);
    return db.ToJson();
  };
  struct Case {
    std::string json;
    const char* reason;
  };
  // Each entry breaks one rule. 4294967298 is 2^32 + 2: cut down to 32 bits it would be 2 and pass
  // for a Two, so the value has to be checked before it is narrowed. The list of 102 blanks is
  // valid JSON with no cards, hence "got 0".
  const Case cases[] = {
      {"", "no JSON"},
      {"{\"cards\":[", "no JSON"},
      {"[1,2]", "no object"},
      {"{\"deck\":[]}", "no \"cards\" list"},
      {"{\"cards\":{}}", "no \"cards\" list"},
      {without(51), "expected 52 cards, got 51"},
      {"{\"cards\":[" + std::string(51 * 2, ' ') + "]}", "expected 52 cards, got 0"},
      {replace("\"cardValue\":2,", "\"cardValue\":\"2\","), "no integer cardValue"},
      {replace("\"cardValue\":2,", "\"cardValue\":3,"), "does not match its rank"},
      {replace("\"cardValue\":2,", "\"cardValue\":4294967298,"), "does not match its rank"},
      {replace("\"suit\":\"Hearts\"", "\"suit\":\"hearts\""), "unknown suit or rank"},
      {replace("\"rank\":\"Two\"", "\"rank\":\"Zero\""), "unknown suit or rank"},
      {replace("\"Two of Hearts\"", "\"Three of Hearts\""), "duplicate card Three of Hearts"},
      {replace("\"Two of Hearts\"", "\"\""), "a card has no name"},
      {replace("\"rank\":\"Two\"", "\"rank\":\"Three\""), "cardValue that does not match"},
  };
  for (const auto& c : cases) {
    platform::DeviceLog log;
    CardDatabase db = CardDatabase::Standard();
    // Copies the pointers, so the comparison below also catches cards replaced by equal new ones.
    const auto before = db.cards;
    EXPECT_FALSE(db.OverwriteFromJson(c.json, log)) << c.reason;
    EXPECT_EQ(db.cards, before) << c.reason;
    ASSERT_EQ(log.Entries().size(), 1u) << c.reason;
    EXPECT_EQ(log.Entries()[0].level, platform::DeviceLog::Level::Error);
    EXPECT_TRUE(log.Contains("Card database sync dropped: ")) << log.Entries()[0].text;
    EXPECT_TRUE(log.Contains(c.reason)) << c.reason << " vs " << log.Entries()[0].text;
  }

  // The same face twice under two names is no pack either.
  std::string twoFaces = replace("\"Two of Hearts\"", "\"Deuce of Hearts\"");
  twoFaces = twoFaces.replace(twoFaces.find("\"Three of Hearts\",\"cardValue\":3"),
                              std::string("\"Three of Hearts\",\"cardValue\":3").size(),
                              "\"Other\",\"cardValue\":2");
  // Fourteen is the length of the text being replaced. The first "Three" rank belongs to the card
  // just renamed, so its name, value and rank now agree with each other, and the repeated Two of
  // Hearts face is the only fault left to find.
  twoFaces = twoFaces.replace(twoFaces.find("\"rank\":\"Three\""), 14, "\"rank\":\"Two\"");
  platform::DeviceLog log;
  CardDatabase db = CardDatabase::Standard();
  EXPECT_FALSE(db.OverwriteFromJson(twoFaces, log));
  EXPECT_TRUE(log.Contains("duplicate face Other"))
      << (log.Entries().empty() ? "" : log.Entries()[0].text);
}

}  // namespace
}  // namespace cards
