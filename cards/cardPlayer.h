#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cards/Card.h"
#include "cards/HandValue.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace cards {

// The three cards of one seat, their visuals in the seat's card slots, and the evaluation of the
// hand. Every device keeps one per seat and deals the same cards into it, so every device can
// rank every hand by itself.
class cardPlayer : public platform::Component {
 public:
  std::vector<CardPtr> hand;  // after evaluation: sorted by ascending rank
  std::vector<platform::Ref<platform::GameObject>> spawnedCards;  // in the order cards came
  std::vector<platform::Ref<platform::GameObject>> spawnPoints;   // the seat's card slots
  std::string cardPrefab;  // template of the card visual (carries a CardDisplay)
  std::vector<platform::Ref<platform::GameObject>> backsideOfCards;
  platform::Ref<platform::GameObject> canvasPlayer;
  platform::Ref<platform::Text> nameText;
  platform::Ref<platform::GameObject> avatarImage;
  platform::Ref<platform::Text> chipText;
  int32_t chipCount = 0;
  std::string userName;

  HandRank rank = static_cast<HandRank>(0);  // no hand type until the first evaluation
  CardRank valueIntial = CardRank::Zero;     // top: rank of the highest card
  CardRank valueKicker = CardRank::Zero;     // rank of the middle card
  CardRank valueFlop = CardRank::Zero;       // rank of the lowest card
  CardPtr highestCard;
  CardPtr secondHighestCard;
  CardPtr thirdHighestCard;

  // Adds the card and shows it in the slot of its position (the n-th card in slot n).
  void AddCardToHand(const CardPtr& card);
  // Removes one card and the visual made for it.
  void RemoveCardFromHand(int index);

  // Evaluates the hand and returns its rank record, or nullopt while fewer than three cards are
  // held (the previous result then stays).
  std::optional<std::string> DetermineHandType();
  std::optional<std::string> GetCardRank() { return DetermineHandType(); }
  void DetermineHandRank();

  HandRank setRank(HandRank theRank) { return rank = theRank; }
  CardRank setValue(CardRank thevalue) { return valueIntial = thevalue; }
  CardRank setValueKicker(CardRank thevalue) { return valueKicker = thevalue; }
  CardRank setValueFlop(CardRank thevalue) { return valueFlop = thevalue; }

  HandValue Value() const { return {rank, valueIntial, valueKicker, valueFlop}; }
  // The show's comparison of two evaluated seats: 1 when player1 wins, -1 when player2 does.
  static int CompareHands(const cardPlayer& player1, const cardPlayer& player2);

 private:
  bool IsTrail() const;
  bool IsPureSequence() const;
  bool IsSequence() const;
  bool IsColor() const;
  bool IsPair() const;
  bool IsSpecialCombination() const;
  std::string FormatHandRank(HandRank handRank);

  platform::Ref<platform::Component> PV;             // networked identity; not used here
  platform::Ref<platform::Component> playerManager;  // not used here

  // Which card each visual was made for. The evaluation sorts `hand` but not `spawnedCards`, and
  // a card dealt to a missing slot has no visual, so a position in one list does not name the
  // same card in the other.
  struct ShownCard {
    platform::Ref<platform::GameObject> visual;
    CardPtr card;
  };
  std::vector<ShownCard> shown_;
};

}  // namespace cards
