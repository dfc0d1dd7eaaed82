/*
 * Checks the plain record that describes a card outside the game: how a Card becomes one, how it
 * turns into an ordered dictionary and back, and how its picture travels as PNG bytes. Most of the
 * checks concern input from elsewhere, which may lack keys, hold the wrong kind of value or carry
 * a damaged or oversized picture. Such input must yield a default, a missing picture or no record,
 * with problems reported in the log passed in.
 */
#include <gtest/gtest.h>

#include "cards/Card.h"
#include "cards/CardData.h"
#include "cards/SerializableDictionary.h"
#include "platform/engine/DeviceLog.h"
#include "platform/engine/Picture.h"

namespace cards {
namespace {

using platform::net::Bytes;
using platform::net::WireDict;

// Four bytes a pixel, 24 in all. The first and last bytes change with the index, from 0 and 255 to
// 200 and 250, so swapped pixels or a lost fourth channel would show in a comparison.
std::shared_ptr<const platform::Picture> SmallPicture() {
  platform::Picture p;
  p.width = 3;
  p.height = 2;
  for (int i = 0; i < 6; ++i)
    p.pixels.insert(p.pixels.end(), {uint8_t(i * 40), 7, 200, uint8_t(255 - i)});
  return std::make_shared<const platform::Picture>(std::move(p));
}

// Suit and rank become their names. The card does have a picture, which makes the null in the
// record a deliberate omission and not a missing source.
TEST(CardDataTest, CardGivesAPlainRecordWithoutPicture) {
  Card card;
  card.cardName = "Ace of Spades";
  card.cardValue = 14;
  card.suit = CardSuit::Spades;
  card.rank = CardRank::Ace;
  card.cardImage = SmallPicture();
  const CardData data = card.GetCardData();
  EXPECT_EQ(data.cardName, "Ace of Spades");
  EXPECT_EQ(data.cardValue, 14);
  EXPECT_EQ(data.suit, "Spades");
  EXPECT_EQ(data.rank, "Ace");
  EXPECT_EQ(data.cardImage, nullptr);
}

TEST(CardDataTest, ValidateCardMakesTheValueMatchTheRank) {
  platform::DeviceLog log;
  Card card;
  card.cardName = "King of Hearts";
  card.rank = CardRank::King;
  // King counts 13, so 12 is wrong by one. The rank wins and the value is corrected, never the
  // other way round.
  card.cardValue = 12;
  card.ValidateCard(log);
  EXPECT_EQ(card.cardValue, 13);
  EXPECT_EQ(log.Count(platform::DeviceLog::Level::Warning,
                      "Card value and rank mismatch for King of Hearts. Setting cardValue to "
                      "match rank."),
            1);
  card.ValidateCard(log);  // already right: nothing more to say
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST(CardDataTest, DictionaryRoundTrips) {
  platform::DeviceLog log;
  CardData data;
  data.cardName = "Ten of Hearts";
  data.cardValue = 10;
  data.suit = "Hearts";
  data.rank = "Ten";

  const WireDict dict = data.ToDictionary();
  // Without a picture the key is left out altogether instead of being sent empty, hence four
  // entries and not five.
  ASSERT_EQ(dict.Size(), 4u);
  EXPECT_EQ(dict.entries[0].first, "cardName");
  EXPECT_EQ(dict.entries[1].first, "cardValue");
  EXPECT_EQ(std::get<int32_t>(dict.entries[1].second), 10);
  EXPECT_EQ(dict.entries[2].first, "suit");
  EXPECT_EQ(dict.entries[3].first, "rank");
  auto back = CardData::FromDictionary(dict, log);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cardName, "Ten of Hearts");
  EXPECT_EQ(back->cardValue, 10);
  EXPECT_EQ(back->suit, "Hearts");
  EXPECT_EQ(back->rank, "Ten");
  EXPECT_EQ(back->cardImage, nullptr);

  // With a picture the fifth entry carries PNG bytes that decode to the same pixels.
  data.cardImage = SmallPicture();
  const WireDict withPicture = data.ToDictionary();
  ASSERT_EQ(withPicture.Size(), 5u);
  EXPECT_EQ(withPicture.entries[4].first, "cardImage");
  // std::get throws if the entry is not bytes. A PNG begins with an eight-byte signature whose
  // bytes 1 to 3 spell "PNG"; the size check keeps the index below in range.
  const auto& png = std::get<Bytes>(withPicture.entries[4].second);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  back = CardData::FromDictionary(withPicture, log);
  ASSERT_TRUE(back && back->cardImage);
  EXPECT_EQ(back->cardImage->width, 3);
  EXPECT_EQ(back->cardImage->height, 2);
  EXPECT_EQ(back->cardImage->pixels, data.cardImage->pixels);
  // The pivot is worked out while reading: 3 / 2 and 2 / 2 both give 1.
  EXPECT_EQ(back->cardImage->pivotX, 1);  // integer halves
  EXPECT_EQ(back->cardImage->pivotY, 1);
  EXPECT_TRUE(log.Entries().empty());
}

TEST(CardDataTest, ReadingToleratesMissingKeysButDropsAWrongValueKind) {
  platform::DeviceLog log;
  auto empty = CardData::FromDictionary(WireDict{}, log);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->cardName, "");
  EXPECT_EQ(empty->cardValue, 0);
  EXPECT_EQ(empty->suit, "");
  EXPECT_EQ(empty->rank, "");
  EXPECT_EQ(empty->cardImage, nullptr);

  // No conversion is attempted, not even for 13.0f, which is a whole number. A wrong kind here
  // costs the whole record, while an absent key only gives zero.
  for (const platform::net::WireScalar& bad :
       {platform::net::WireScalar(std::string("13")), platform::net::WireScalar(13.0f),
        platform::net::WireScalar(true), platform::net::WireScalar(Bytes{1, 2})}) {
    log.Clear();
    WireDict dict;
    dict.Set("cardName", std::string("King of Clubs"));
    dict.Set("cardValue", bad);
    EXPECT_FALSE(CardData::FromDictionary(dict, log));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].level, platform::DeviceLog::Level::Error);
    EXPECT_TRUE(log.Contains("\"cardValue\" is not a 32-bit integer"));
  }

  // A picture that is no PNG leaves the card without one; a non-bytes picture is ignored.
  log.Clear();
  WireDict dict;
  dict.Set("cardName", std::string("Two of Clubs"));
  // Starts like a PNG but stops after six bytes, short of the full signature. Decoding fails with
  // one log entry and the rest of the card survives.
  dict.Set("cardImage", Bytes{0x89, 'P', 'N', 'G', 0, 0});
  auto card = CardData::FromDictionary(dict, log);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->cardImage, nullptr);
  EXPECT_EQ(log.Entries().size(), 1u);
  dict.Set("cardImage", std::string("not bytes"));
  card = CardData::FromDictionary(dict, log);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->cardImage, nullptr);
}

TEST(CardDataTest, PictureConversionsReturnNoneForNone) {
  EXPECT_FALSE(CardData::ConvertSpriteToByteArray(nullptr));
  EXPECT_EQ(CardData::ConvertByteArrayToSprite(Bytes{}), nullptr);
  // The size promises 4 x 4 pixels, 64 bytes, but the buffer is empty. Encoding must notice this
  // instead of reading past the end.
  platform::Picture broken;
  broken.width = 4;
  broken.height = 4;  // no pixels
  EXPECT_FALSE(CardData::ConvertSpriteToByteArray(std::make_shared<platform::Picture>(broken)));
}

// Bitwise CRC-32 as PNG chunks use it, lowest bit first. The term 0u - (c & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

TEST(CardDataTest, APictureClaimingAHugeSizeIsRefusedBeforeAnythingIsAllocated) {
  // A received picture is another device's bytes: a header promising 100000 x 100000 pixels
  // (40 GB) must be turned down, not attempted; so must one side over 4096, even when the
  // pixel count (65536 x 256, 8192 x 2048) is no more than that of 4096 x 4096.
  const uint32_t sizes[][2] = {{100000, 100000}, {4097, 1}, {1, 4097}, {65536, 256}, {8192, 2048}};
  // Starts from a valid picture and rewrites only width and height, most significant byte first:
  // 4097 becomes 0, 0, 16, 1.
  for (const auto& size : sizes) {
    auto png = *CardData::ConvertSpriteToByteArray(SmallPicture());
    // IHDR data starts at byte 16 (8 signature + 4 length + 4 type); its CRC follows 13 bytes on.
    for (int field = 0; field < 2; ++field)
      for (int b = 0; b < 4; ++b)
        png[16 + field * 4 + b] = uint8_t(size[field] >> (24 - 8 * b));
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, but not its
    // length. Without a fresh one the decoder could refuse the file for a bad checksum, and the
    // size limit would go untested.
    const uint32_t crc = Crc32(&png[12], 17);
    for (int b = 0; b < 4; ++b)
      png[29 + b] = uint8_t(crc >> (24 - 8 * b));
    std::string error;
    EXPECT_FALSE(platform::Picture::DecodePng(png, &error)) << size[0] << "x" << size[1];
    EXPECT_EQ(error, "picture too large") << size[0] << "x" << size[1];
    EXPECT_EQ(CardData::ConvertByteArrayToSprite(png), nullptr);
  }
}

TEST(SerializableDictionaryTest, KeepsTheSourceOrderInParallelLists) {
  // The keys are deliberately out of alphabetical order, so a container that sorts them would
  // fail. The key at index i belongs to the value at index i.
  const std::vector<std::pair<std::string, std::string>> entries = {{"b", "2"}, {"a", "1"}};
  const SerializableDictionary dict(entries);
  EXPECT_EQ(dict.keys, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(dict.values, (std::vector<std::string>{"2", "1"}));
}

}  // namespace
}  // namespace cards
