#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Color32.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"

namespace platform {
class Device;
}

namespace backend {

// How the account screens report to the user: the status banner and the two sound cues. A
// screen without a banner or a sound player stays quiet rather than failing.
class ScreenFeedback {
 public:
  static constexpr platform::Color32 kGreen = platform::Color32::Green();
  static constexpr platform::Color32 kRed = platform::Color32::Red();
  static constexpr platform::Color32 kBlack = platform::Color32::Black();

  static void Status(platform::Device& device, std::string_view text, platform::Color32 colour);
  static void ButtonPress(platform::Device& device);
  static void Warning(platform::Device& device);

  // The text of an input field, empty when the field is not there.
  static std::string FieldText(const platform::Ref<platform::InputField>& field) {
    return field ? field->text() : std::string();
  }
};

}  // namespace backend
