/*
 * Copies the database's card list, shuffles it with the supplied random source and deals from the
 * front until nothing is left.
 */
#include "cards/Deck.h"

#include "cards/CardDatabase.h"
#include "cards/Shuffle.h"
#include "platform/engine/DeviceLog.h"

namespace cards {

void Deck::InitializeDeck(const CardDatabase& cardDatabase) {
  cardsInDeck = cardDatabase.cards;
  ShuffleDeck();
}

void Deck::ShuffleDeck() {
  FisherYatesShuffle(cardsInDeck, random_);
}

CardPtr Deck::DrawCard() {
  if (cardsInDeck.empty()) {
    log_.Warning("The deck is empty.");
    return nullptr;
  }
  CardPtr card = cardsInDeck.front();
  cardsInDeck.erase(cardsInDeck.begin());
  // An entry in the list may itself be null, so the name is read only after a test.
  log_.Info("the Drawn Card " + (card ? card->cardName : std::string("null")));
  return card;
}

}  // namespace cards
