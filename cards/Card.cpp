/*
 * Copies a card into its wire record, with suit and rank as names, and repairs a cardValue that
 * differs from its rank.
 */
#include "cards/Card.h"

#include "cards/CardData.h"
#include "platform/engine/DeviceLog.h"

namespace cards {

CardData Card::GetCardData() const {
  CardData data;
  data.cardName = cardName;
  data.cardValue = cardValue;
  data.suit = std::string(CardSuitName(suit));
  data.rank = std::string(CardRankName(rank));
  return data;
}

void Card::ValidateCard(platform::DeviceLog& log) {
  // The rank is the authority; its enumerator's number is the value.
  const auto expected = static_cast<int32_t>(rank);
  if (cardValue == expected)
    return;
  log.Warning("Card value and rank mismatch for " + cardName +
              ". Setting cardValue to match rank.");
  cardValue = expected;
}

}  // namespace cards
