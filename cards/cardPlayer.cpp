#include "cards/cardPlayer.h"

#include <algorithm>

#include "cards/CardDisplay.h"
#include "cards/HandEvaluator.h"
#include "platform/engine/Device.h"

namespace cards {

void cardPlayer::AddCardToHand(const CardPtr& card) {
  if (!card) {
    Log().Warning("Trying to add a null card to the hand.");
    return;
  }
  hand.push_back(card);
  // Forget visuals the seat has taken out of spawnedCards, so the list does not grow deal by deal.
  std::erase_if(shown_, [this](const ShownCard& s) {
    return std::find(spawnedCards.begin(), spawnedCards.end(), s.visual) == spawnedCards.end();
  });
  if (spawnPoints.empty()) {
    Log().Warning("No spawn points defined.");
    return;
  }
  const size_t index = hand.size() - 1;
  // A card past the last slot has nowhere to show; the seat never deals one, so it is reported
  // the same way as a missing slot.
  platform::GameObject* slot = index < spawnPoints.size() ? spawnPoints[index].Get() : nullptr;
  if (!slot) {
    Log().Info("spawnPoint is null " + std::to_string(index));
    return;
  }
  platform::GameObject* visual = GetDevice().Instantiate(cardPrefab, slot->Position(), slot);
  if (!visual)
    return;  // the registry has logged the unknown template
  visual->SetLocalPosition(platform::Vec3::Zero());
  visual->SetLocalScale(platform::Vec3::One());
  spawnedCards.emplace_back(visual);
  shown_.push_back({platform::Ref<platform::GameObject>(visual), card});
  if (auto* display = visual->GetComponent<CardDisplay>()) {
    display->SetCard(card);
  } else {
    Log().Warning("Card prefab has no CardDisplay component.");
  }
}

void cardPlayer::RemoveCardFromHand(int index) {
  if (index < 0 || static_cast<size_t>(index) >= hand.size()) {
    Log().Warning("Invalid card index.");
    return;
  }
  const CardPtr card = hand[static_cast<size_t>(index)];
  hand.erase(hand.begin() + index);
  Log().Info("Removed card from hand: " + (card ? card->cardName : std::string()));
  // The visuals sit in the card slots, not under this object; the removed card's own visual is
  // the one made for it, wherever it stands in spawnedCards.
  platform::GameObject* visual = nullptr;
  for (auto s = shown_.begin(); s != shown_.end(); ++s) {
    if (s->card != card)
      continue;
    auto listed = std::find(spawnedCards.begin(), spawnedCards.end(), s->visual);
    if (listed == spawnedCards.end())
      continue;
    visual = listed->Get();  // null when the seat has already destroyed it
    spawnedCards.erase(listed);
    shown_.erase(s);
    break;
  }
  if (!visual) {
    Log().Warning("Visual representation not found for the removed card.");
    return;
  }
  GetDevice().Destroy(*visual);
}

std::optional<std::string> cardPlayer::DetermineHandType() {
  if (hand.size() < 3) {
    Log().Warning("Hand does not have enough cards to determine a type.");
    return std::nullopt;
  }
  if (std::find(hand.begin(), hand.end(), nullptr) != hand.end()) {
    // Only AddCardToHand refuses a missing card; the hand is a public list.
    Log().Warning("Hand holds a missing card; no type determined.");
    return std::nullopt;
  }
  // Stable, so every device that holds the same cards ends with the same order.
  std::stable_sort(hand.begin(), hand.end(), [](const CardPtr& a, const CardPtr& b) {
    return static_cast<int32_t>(a->rank) < static_cast<int32_t>(b->rank);
  });
  highestCard = hand[2];
  secondHighestCard = hand[1];
  thirdHighestCard = hand[0];
  valueIntial = highestCard->rank;
  valueKicker = secondHighestCard->rank;
  valueFlop = thirdHighestCard->rank;

  HandRank type = HandRank::HighCard;
  if (IsSpecialCombination())
    type = HandRank::SpecialCombination;
  else if (IsTrail())
    type = HandRank::Trail;
  else if (IsPureSequence())
    type = HandRank::PureSequence;
  else if (IsSequence())
    type = HandRank::Sequence;
  else if (IsColor())
    type = HandRank::Color;
  else if (IsPair())
    type = HandRank::Pair;
  return FormatHandRank(type);
}

void cardPlayer::DetermineHandRank() {
  Log().Info("The Rank of this player is " + DetermineHandType().value_or(""));
}

int cardPlayer::CompareHands(const cardPlayer& player1, const cardPlayer& player2) {
  return HandEvaluator::CompareHands(player1.Value(), player2.Value());
}

bool cardPlayer::IsTrail() const {
  return HandEvaluator::IsTrail(hand[0]->rank, hand[1]->rank, hand[2]->rank);
}
bool cardPlayer::IsSequence() const {
  return HandEvaluator::IsSequence(hand[0]->rank, hand[1]->rank, hand[2]->rank);
}
bool cardPlayer::IsPureSequence() const {
  return IsSequence() && IsColor();
}
bool cardPlayer::IsColor() const {
  return HandEvaluator::IsColor(hand[0]->suit, hand[1]->suit, hand[2]->suit);
}
bool cardPlayer::IsPair() const {
  return HandEvaluator::IsPair(hand[0]->rank, hand[1]->rank, hand[2]->rank);
}
bool cardPlayer::IsSpecialCombination() const {
  return HandEvaluator::IsSpecialCombination(hand[0]->rank, hand[1]->rank, hand[2]->rank);
}

std::string cardPlayer::FormatHandRank(HandRank handRank) {
  rank = handRank;
  return HandEvaluator::FormatRankRecord(Value());
}

}  // namespace cards
