#pragma once

#include <string>
#include <string_view>

namespace platform {

class Device;
class GameObject;

// Delivers a finger's actions to widgets by object path ("Canvas/CallControls/Call"). An action
// reaches a widget only when its object is active in the hierarchy and the widget is enabled and
// interactable, exactly as a person could reach it on screen.
class EventSystem {
 public:
  enum class Result { Done, NotFound, Inactive, NoWidget, NotInteractable };

  explicit EventSystem(Device& device) : device_(device) {}

  Result Press(std::string_view path);
  // Replaces the text of an input field as typing would, then ends the edit.
  Result Type(std::string_view path, std::string_view text);
  Result SetToggle(std::string_view path, bool on);
  Result Choose(std::string_view path, int optionIndex);
  // Taps the first character of the link `linkId` in a rich-text label.
  Result TapLink(std::string_view path, std::string_view linkId);

  static const char* Describe(Result result);

 private:
  template <class W>
  Result Reach(std::string_view path, W*& widget);

  Device& device_;
};

}  // namespace platform
