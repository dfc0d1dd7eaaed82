#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cards/Card.h"
#include "cards/CardData.h"
#include "cards/CardDatabase.h"
#include "cards/cardPlayer.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"

namespace cards {

// The device's deck and the table's player limits. Every device builds and shuffles its own
// deck; only the room host's is drawn.
class GameManager : public platform::Component {
 public:
  std::shared_ptr<CardDatabase> cardDatabase;  // the pack
  std::string cardPrefab;                      // card visual template
  std::string playerPrefab;                    // hand holder template
  platform::Ref<platform::GameObject> card;
  std::vector<platform::Ref<platform::Component>> playerControllers;
  std::vector<int32_t> players;
  platform::Ref<platform::GameObject> canvas;
  int32_t tableSize = 6;
  std::vector<platform::Ref<platform::GameObject>> playerPos;
  std::vector<platform::Ref<cardPlayer>> cardPlayers;
  int32_t playerNo = 0;
  int32_t MinPlayer = 0;  // fewest players the host may start the table with
  int32_t MaxPlayer = 1;  // most players in a room
  int32_t PlayerIndex = 0;
  std::vector<CardPtr> cardsInDeck;  // index 0 is the top card
  bool isPressed = false;            // rebuild the deck on the next frame

  // The device's game manager; the latest one created wins.
  static inline const platform::DeviceStatic<GameManager> Instance;

  // A fresh copy of the database's cards in database order, then shuffled.
  void InitializeDeck(const std::shared_ptr<CardDatabase>& database);
  void InitDeck() { InitializeDeck(cardDatabase); }
  void ShuffleDeck();
  // The top card, or null once the deck is down to the draw floor: with 52 cards a deck gives
  // exactly 18 cards (three each for six seats) between rebuilds.
  CardPtr DrawCard();
  // The database's card for a record: name, value, suit and rank all equal, exact case. Searches
  // the database, not the deck, so it works whatever this device's own deck holds.
  CardPtr FindDrawCard(const CardData& cardData) const;
  void SpawnPlayer() {}

  static constexpr size_t kDrawFloor = 35;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  int32_t spawnCount = 0;
};

}  // namespace cards
