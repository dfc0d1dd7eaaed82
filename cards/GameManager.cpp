/*
 * Builds the device's deck from the card database at start, rebuilds it when isPressed is found
 * set during an update, and deals from the front.
 */
#include "cards/GameManager.h"

#include "cards/Shuffle.h"
#include "platform/engine/Device.h"

namespace cards {

void GameManager::Awake() {
  Instance.Set(GetDevice(), this);
}

void GameManager::Start() {
  InitializeDeck(cardDatabase);
}

void GameManager::Update() {
  if (!isPressed)
    return;
  InitDeck();
  isPressed = false;
}

void GameManager::InitializeDeck(const std::shared_ptr<CardDatabase>& database) {
  if (!database) {
    Log().Error("GameManager has no card database; the deck stays empty.");
    // Drops the old cards too, so DrawCard gives null afterwards.
    cardsInDeck.clear();
    return;
  }
  cardsInDeck = database->cards;
  ShuffleDeck();
}

void GameManager::ShuffleDeck() {
  FisherYatesShuffle(cardsInDeck, GetDevice().GetRandom());
}

CardPtr GameManager::DrawCard() {
  // A deck of 35 still gives a card and one of 34 does not, so 52 cards allow 52 - 34 = 18 draws.
  if (cardsInDeck.size() < kDrawFloor)
    return nullptr;
  CardPtr top = cardsInDeck.front();
  cardsInDeck.erase(cardsInDeck.begin());
  return top;
}

CardPtr GameManager::FindDrawCard(const CardData& cardData) const {
  if (!cardDatabase)
    return nullptr;
  for (const auto& x : cardDatabase->cards) {
    // The record's suit and rank are compared as member names.
    if (x && x->cardName == cardData.cardName && x->cardValue == cardData.cardValue &&
        CardSuitName(x->suit) == cardData.suit && CardRankName(x->rank) == cardData.rank)
      return x;
  }
  return nullptr;
}

}  // namespace cards
