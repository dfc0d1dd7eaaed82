/*
 * Holds a list of options and a selected index, and tells listeners when SetValue changes that
 * index.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Signal.h"

namespace platform {

class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  bool interactable = true;
  Signal<int> onValueChanged;

  int value() const { return value_; }
  // Out-of-range indices are clamped to the options; listeners hear only real changes.
  void SetValue(int index) {
    if (options.empty())
      return;
    if (index < 0)
      index = 0;
    if (index >= static_cast<int>(options.size()))
      index = static_cast<int>(options.size()) - 1;
    if (index == value_)
      return;
    // Stored before the emit, so a listener that reads value() already sees the new index.
    value_ = index;
    onValueChanged.Emit(index);
  }
  // Nothing is clamped here, so value_ may lie outside the options; SelectedText then returns an
  // empty string.
  void SetValueWithoutNotify(int index) { value_ = index; }
  std::string SelectedText() const {
    return value_ >= 0 && value_ < static_cast<int>(options.size()) ? options[value_] : "";
  }

 private:
  int value_ = 0;
};

}  // namespace platform
