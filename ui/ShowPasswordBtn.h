#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace ui {

// The show/hide toggle beside a password field.
class ShowPasswordBtn : public platform::Component {
 public:
  platform::Ref<platform::InputField> inputField;
  platform::Ref<platform::Text> toggleButtonText;  // "Show" while masked, "Hide" while plain
  bool isPasswordVisible = false;

  // Bound to the toggle button.
  void TogglePasswordVisibility();
};

}  // namespace ui
