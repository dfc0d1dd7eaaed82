#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/WireValue.h"

namespace platform {
class DeviceLog;
struct Picture;
}  // namespace platform

namespace cards {

// A card as it travels between devices: suit and rank as member names. The receiver turns it
// back into its own Card by looking it up in its own database.
class CardData {
 public:
  std::string cardName;
  int32_t cardValue = 0;
  std::string suit;
  std::string rank;
  std::shared_ptr<const platform::Picture> cardImage;  // empty on every dealt record

  // The card dictionary: "cardName", "cardValue" (int32), "suit", "rank", and "cardImage" (PNG
  // bytes) only when there is a picture that encodes.
  platform::net::WireDict ToDictionary() const;

  // Reads a card dictionary; missing keys give empty texts and value 0. A "cardValue" of any
  // kind other than a 32-bit integer makes the whole card unusable: it is logged as an error and
  // nullopt returned, so a bad message can never deal a half-read card.
  static std::optional<CardData> FromDictionary(const platform::net::WireDict& cardDataDict,
                                                platform::DeviceLog& log);

  // PNG bytes of a picture; nullopt for no picture (or one that does not encode).
  static std::optional<platform::net::Bytes> ConvertSpriteToByteArray(
      const std::shared_ptr<const platform::Picture>& sprite);
  // A picture from PNG bytes, pivot at its centre in integer halves; null for no bytes or for
  // bytes that are no readable PNG.
  static std::shared_ptr<const platform::Picture> ConvertByteArrayToSprite(
      const platform::net::Bytes& byteArray);
};

}  // namespace cards
