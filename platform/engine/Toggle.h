/*
 * An on/off value that can be changed with or without telling its listeners.
 */
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Signal.h"

namespace platform {

class Toggle : public Component {
 public:
  bool interactable = true;
  Signal<bool> onValueChanged;

  bool isOn() const { return isOn_; }
  // Notifies listeners only when the value changes.
  void SetIsOn(bool value) {
    if (value == isOn_)
      return;
    // Stored before the emit, so listeners calling isOn() read the new value.
    isOn_ = value;
    onValueChanged.Emit(value);
  }
  void SetIsOnWithoutNotify(bool value) { isOn_ = value; }

 private:
  bool isOn_ = false;
};

}  // namespace platform
