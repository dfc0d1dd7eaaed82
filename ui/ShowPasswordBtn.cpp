#include "ui/ShowPasswordBtn.h"

#include "platform/engine/Device.h"
#include "ui/AudioController.h"

namespace ui {

void ShowPasswordBtn::TogglePasswordVisibility() {
  if (!inputField || !toggleButtonText) {
    Log().Error("ShowPasswordBtn: password field or caption is not wired");
    return;
  }
  const bool wasVisible = isPasswordVisible;
  isPasswordVisible = !isPasswordVisible;
  if (wasVisible) {
    inputField->contentType = platform::InputField::ContentType::Password;
    toggleButtonText->text = "Show";
  } else {
    inputField->contentType = platform::InputField::ContentType::Standard;
    toggleButtonText->text = "Hide";
  }
  // The field draws from its content type each frame, so the new mode shows without a redraw.
  if (auto* audio = AudioController::instance.Get(GetDevice()))
    audio->ButtonPressSound();
}

}  // namespace ui
