/*
 * Turns a path and an action into a call on a widget. Each action first goes through Reach, which
 * finds the object and the widget of the wanted type or says why it can't be used. Only on Done
 * does the action touch the widget, and its listeners then run before the action returns.
 */
#include "platform/engine/EventSystem.h"

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Toggle.h"

namespace platform {
namespace {
template <class W>
bool Interactable(const W& w) {
  // Decided at compile time: a widget type with no `interactable` member counts as interactable.
  if constexpr (requires { w.interactable; }) {
    return w.interactable;
  } else {
    return true;
  }
}
}  // namespace

// The checks run from the object inwards and the first failure is the one reported, so a disabled
// widget on an inactive object gives Inactive. `widget` is safe to dereference only when the
// result is Done.
template <class W>
EventSystem::Result EventSystem::Reach(std::string_view path, W*& widget) {
  GameObject* object = device_.Find(path);
  if (!object || object->IsDestroying())
    return Result::NotFound;
  if (!object->activeInHierarchy())
    return Result::Inactive;
  widget = object->GetComponent<W>();
  if (!widget)
    return Result::NoWidget;
  if (!widget->enabled() || !Interactable(*widget))
    return Result::NotInteractable;
  return Result::Done;
}

EventSystem::Result EventSystem::Press(std::string_view path) {
  Button* button = nullptr;
  Result r = Reach(path, button);
  if (r == Result::Done)
    button->onClick.Emit();
  return r;
}

EventSystem::Result EventSystem::Type(std::string_view path, std::string_view text) {
  InputField* field = nullptr;
  Result r = Reach(path, field);
  if (r != Result::Done)
    return r;
  field->SetText(std::string(text));
  // Sent even when the text did not change, unlike onValueChanged. It carries the field's own
  // text, which may be shorter than what was typed: with a characterLimit of 4, "123456" ends as
  // "1234".
  field->onEndEdit.Emit(field->text());
  return r;
}

EventSystem::Result EventSystem::SetToggle(std::string_view path, bool on) {
  Toggle* toggle = nullptr;
  Result r = Reach(path, toggle);
  if (r == Result::Done)
    toggle->SetIsOn(on);
  return r;
}

EventSystem::Result EventSystem::Choose(std::string_view path, int optionIndex) {
  Dropdown* dropdown = nullptr;
  Result r = Reach(path, dropdown);
  // Done means the dropdown was reached, not that the index was taken as given: 9 with three
  // options selects 2.
  if (r == Result::Done)
    dropdown->SetValue(optionIndex);
  return r;
}

EventSystem::Result EventSystem::TapLink(std::string_view path, std::string_view linkId) {
  RichText* label = nullptr;
  Result r = Reach(path, label);
  if (r != Result::Done)
    return r;
  // Offset of the current span, summed from the sizes of the spans before it: after a plain span
  // "See " the link's first character is at 4. The first span with a matching link wins.
  int at = 0;
  for (const auto& span : label->Spans()) {
    if (span.link == linkId) {
      label->TapCharacter(at);
      return Result::Done;
    }
    at += static_cast<int>(span.text.size());
  }
  // The label exists but holds no such link, which is reported like a missing widget.
  return Result::NoWidget;
}

const char* EventSystem::Describe(Result result) {
  switch (result) {
    case Result::Done:
      return "done";
    case Result::NotFound:
      return "no such object";
    case Result::Inactive:
      return "object is not active";
    case Result::NoWidget:
      return "object has no such widget";
    case Result::NotInteractable:
      return "widget is not interactable";
  }
  return "?";
}

}  // namespace platform
