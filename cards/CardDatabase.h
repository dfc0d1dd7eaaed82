#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cards/Card.h"

namespace platform {
class DeviceLog;
}

namespace cards {

// The pack as authored: the 52 cards, shared by everything on one device.
class CardDatabase {
 public:
  std::vector<CardPtr> cards;

  // The standard pack, identical on every device: suits in member order (Hearts, Diamonds,
  // Clubs, Spades), ranks Two to Ace within each, named "<rank> of <suit>" ("Ten of Hearts").
  static CardDatabase Standard();

  // The sync form: {"cards":[{"cardName":..,"cardValue":..,"suit":..,"rank":..}, ...]}. Pictures
  // stay on each device; the receiver keeps its own picture for every card it already knows.
  std::string ToJson() const;

  // Replaces the cards with those of `json`. Text that is no JSON, or that does not hold exactly
  // 52 valid, distinct cards, is logged as an error and changes nothing; returns whether the
  // cards were replaced. A received card equal to one already held keeps that card object, so
  // hands and visuals that show it stay the same.
  bool OverwriteFromJson(std::string_view json, platform::DeviceLog& log);

  static constexpr size_t kPackSize = 52;
};

}  // namespace cards
