#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cards/CardRank.h"
#include "cards/CardSuit.h"

namespace platform {
class DeviceLog;
struct Picture;
}  // namespace platform

namespace cards {

class CardData;

// One card of the pack as authored: the card database owns these and hands, decks and visuals
// hold shared references, so a card stays valid while anything still shows it.
class Card {
 public:
  std::string cardName;
  int32_t cardValue = 0;
  std::shared_ptr<const platform::Picture> cardImage;
  CardSuit suit = CardSuit::Hearts;
  CardRank rank = CardRank::Zero;

  // A plain copy for the wire; dealt records never carry the picture.
  CardData GetCardData() const;

  // Keeps cardValue equal to the rank's value; run whenever a card's values are edited.
  void ValidateCard(platform::DeviceLog& log);
};

using CardPtr = std::shared_ptr<Card>;

}  // namespace cards
