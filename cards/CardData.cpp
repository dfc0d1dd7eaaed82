/*
 * Converts a card record to and from the key-value dictionary sent between devices. Reading is
 * lenient about texts, which TextOf makes out of whatever kind arrived, and about the picture,
 * which may be lost without losing the card; only a cardValue of the wrong kind rejects the whole
 * record. Pictures cross as PNG bytes through the two Convert methods, where null or nullopt means
 * there is none.
 */
#include "cards/CardData.h"

#include <charconv>
#include <type_traits>

#include "platform/engine/DeviceLog.h"
#include "platform/engine/Picture.h"

namespace cards {
namespace {

// Text form of a dictionary value, used where a text is expected but something else arrived.
std::string TextOf(const platform::net::WireScalar& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "True" : "False";
        } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, float>) {
          char buf[32];
          auto res = std::to_chars(buf, buf + sizeof buf, v);
          // to_chars writes no terminating zero, so the end of the text comes from res.ptr.
          return std::string(buf, res.ptr);
        } else {
          // Byte arrays get a fixed placeholder; their contents are not spelt out.
          return "Byte[]";
        }
      },
      value);
}

}  // namespace

platform::net::WireDict CardData::ToDictionary() const {
  platform::net::WireDict dict;
  dict.entries.reserve(5);
  dict.entries.emplace_back("cardName", cardName);
  dict.entries.emplace_back("cardValue", cardValue);
  dict.entries.emplace_back("suit", suit);
  dict.entries.emplace_back("rank", rank);
  // Without a picture that encodes, the key is left out altogether, which FromDictionary reads as
  // a null cardImage.
  if (auto bytes = ConvertSpriteToByteArray(cardImage))
    dict.entries.emplace_back("cardImage", std::move(*bytes));
  return dict;
}

std::optional<CardData> CardData::FromDictionary(const platform::net::WireDict& cardDataDict,
                                                 platform::DeviceLog& log) {
  CardData data;
  if (const auto* name = cardDataDict.Find("cardName"))
    data.cardName = TextOf(*name);
  if (const auto* value = cardDataDict.Find("cardValue")) {
    // get_if matches the exact kind, so a float 7 or the text "7" is refused, not converted.
    const auto* number = std::get_if<int32_t>(value);
    if (!number) {
      log.Error("Card dictionary dropped: \"cardValue\" is not a 32-bit integer (" +
                TextOf(*value) + ")");
      return std::nullopt;
    }
    data.cardValue = *number;
  }
  if (const auto* suit = cardDataDict.Find("suit"))
    data.suit = TextOf(*suit);
  if (const auto* rank = cardDataDict.Find("rank"))
    data.rank = TextOf(*rank);
  if (const auto* image = cardDataDict.Find("cardImage")) {
    if (const auto* bytes = std::get_if<platform::net::Bytes>(image)) {
      data.cardImage = ConvertByteArrayToSprite(*bytes);
      // An empty array counts as no picture and passes silently; only bytes that fail to decode
      // are worth a warning.
      if (!data.cardImage && !bytes->empty())
        log.Warning("Card picture of " + data.cardName +
                    " is no readable PNG; card kept without it.");
    }
  }
  return data;
}

std::optional<platform::net::Bytes> CardData::ConvertSpriteToByteArray(
    const std::shared_ptr<const platform::Picture>& sprite) {
  if (!sprite)
    return std::nullopt;
  auto bytes = sprite->EncodePng();
  if (!bytes)
    return std::nullopt;
  return std::move(*bytes);
}

std::shared_ptr<const platform::Picture> CardData::ConvertByteArrayToSprite(
    const platform::net::Bytes& byteArray) {
  if (byteArray.empty())
    return nullptr;
  auto picture = platform::Picture::DecodePng(byteArray);
  if (!picture)
    return nullptr;
  // The pivot has to be set before the picture is moved into a shared pointer to const. A width of
  // 5 gives pivotX 2.
  picture->pivotX = picture->width / 2;
  picture->pivotY = picture->height / 2;
  return std::make_shared<const platform::Picture>(std::move(*picture));
}

}  // namespace cards
