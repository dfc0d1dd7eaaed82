#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace cards {
class CardDisplay;
}

namespace table {

// The result panel of a deal; its first child holds the winner label.
class WiningPanel : public platform::Component {
 public:
  std::vector<platform::Ref<cards::CardDisplay>> cardImg;  // not filled
  platform::Ref<platform::Text> winnerPlayer;
};

// A panel that hides itself 3 s after each time it is shown.
class ResultPanel : public platform::Component {
 public:
  static constexpr double kShownSeconds = 3.0;

 protected:
  void OnEnable() override {
    Invoke("Hide", kShownSeconds, [this] { gameObject().SetActive(false); });
  }
};

}  // namespace table
