#pragma once

#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace table {

class PlayerController;

// A chip token flying between a seat and the pot. The money has already moved when the token
// is made: the flight only shows it.
class chipPanel : public platform::Component {
 public:
  platform::Ref<platform::Text> chipTxt;
  static constexpr double kToPotSeconds = 1.0;
  static constexpr double kToPlayerSeconds = 2.0;

  void AddChips(int32_t amount);
  void ChipsAddToPlayer(int32_t amount, PlayerController& player);
};

// The pot label: shows the round controller's pot every frame.
class TotolChips : public platform::Component {
 public:
  platform::Ref<platform::Text> totalChipsTxt;

 protected:
  void Update() override;
};

}  // namespace table
