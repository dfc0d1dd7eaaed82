#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Signal.h"

namespace platform {

// A text input. In password mode the text is shown masked; the value itself is never logged.
class InputField : public Component {
 public:
  enum class ContentType { Standard, Password, IntegerNumber, EmailAddress };

  ContentType contentType = ContentType::Standard;
  bool interactable = true;
  int characterLimit = 0;  // 0: no limit
  Signal<const std::string&> onValueChanged;
  Signal<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  void SetText(std::string value) {
    if (characterLimit > 0 && static_cast<int>(value.size()) > characterLimit)
      value.resize(static_cast<size_t>(characterLimit));
    if (value == text_)
      return;
    text_ = std::move(value);
    onValueChanged.Emit(text_);
  }
  void SetTextWithoutNotify(std::string value) { text_ = std::move(value); }
  std::string DisplayText() const {
    return contentType == ContentType::Password ? std::string(text_.size(), '*') : text_;
  }

 private:
  std::string text_;
};

}  // namespace platform
