#pragma once

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/Text.h"

// The widgets the menu screens are built of, each a child object of `parent` named `name`.
namespace scenes::widgets {

inline platform::InputField& Field(
    platform::Device& d, platform::GameObject& parent, const char* name,
    platform::InputField::ContentType type = platform::InputField::ContentType::Standard) {
  auto& field = d.CreateObject(name, &parent).AddComponent<platform::InputField>();
  field.contentType = type;
  return field;
}

// A button whose caption is the text of its child "Caption".
inline platform::Button& MakeButton(platform::Device& d, platform::GameObject& parent,
                                    const char* name, const char* caption) {
  platform::GameObject& object = d.CreateObject(name, &parent);
  auto& button = object.AddComponent<platform::Button>();
  d.CreateObject("Caption", &object).AddComponent<platform::Text>().text = caption;
  return button;
}

inline platform::GameObject& MakePanel(platform::Device& d, platform::GameObject& parent,
                                       const char* name, bool active) {
  platform::GameObject& panel = d.CreateObject(name, &parent);
  panel.AddComponent<platform::Panel>();
  panel.SetActive(active);
  return panel;
}

}  // namespace scenes::widgets
