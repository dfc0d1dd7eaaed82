#pragma once

#include <vector>

#include "cards/Card.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Object.h"

namespace platform {
class Device;
class DeviceLog;
class Random;
}  // namespace platform

namespace cards {

class CardDatabase;

// A stand-alone pack with the deck operations; the table deals from GameManager instead.
class Deck : public platform::Object {
 public:
  Deck(platform::Random& random, platform::DeviceLog& log) : random_(random), log_(log) {}

  // The first deck loaded on a device keeps the slot.
  static inline const platform::DeviceStatic<Deck> Instance;
  void OnLoad(platform::Device& device) { Instance.SetIfEmpty(device, this); }

  std::vector<CardPtr> cardsInDeck;

  // A copy of the database's cards in database order, then shuffled.
  void InitializeDeck(const CardDatabase& cardDatabase);
  void ShuffleDeck();
  // The top card; no floor. An empty deck gives null.
  CardPtr DrawCard();

 private:
  platform::Random& random_;
  platform::DeviceLog& log_;
};

}  // namespace cards
