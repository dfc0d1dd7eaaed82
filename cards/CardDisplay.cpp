/*
 * Writes a card's fields into the wired widgets; a null card only logs a warning, so whatever was
 * shown before stays.
 */
#include "cards/CardDisplay.h"

#include <string>

#include "platform/engine/DeviceLog.h"
#include "platform/engine/Picture.h"

namespace cards {

void CardDisplay::SetCard(const CardPtr& card) {
  if (!card) {
    Log().Warning("CardDisplay was given no card.");
    return;
  }
  if (auto* label = cardNameText.Get())
    label->text = card->cardName;
  if (auto* label = cardValueText.Get())
    label->text = std::to_string(card->cardValue);
  if (auto* label = cardSuitText.Get())
    label->text = std::string(CardSuitName(card->suit));
  // A card without a picture clears the id, so the previous face does not linger.
  if (auto* image = cardImage.Get())
    image->picture = card->cardImage ? card->cardImage->id : "";
}

}  // namespace cards
