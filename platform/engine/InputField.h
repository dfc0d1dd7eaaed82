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
  int characterLimit = 0;  // in characters (not bytes); 0: no limit
  Signal<const std::string&> onValueChanged;
  Signal<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  void SetText(std::string value) {
    if (characterLimit > 0)
      value.resize(PrefixBytes(value, characterLimit));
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
  // Bytes of the first `characters` UTF-8 characters: a cut never splits a character (a Bangla
  // name cut mid-letter would no longer be valid text for the backend).
  static size_t PrefixBytes(const std::string& text, int characters) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
      if (startsCharacter && seen++ == characters)
        return i;
    }
    return text.size();
  }

  std::string text_;
};

}  // namespace platform
