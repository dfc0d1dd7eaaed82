#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Signal.h"

namespace platform {

// A pressable control. Presses arrive through the event system, which only delivers them while
// the button's object is active and the button is enabled and interactable.
class Button : public Component {
 public:
  bool interactable = true;
  Signal<> onClick;
};

}  // namespace platform
