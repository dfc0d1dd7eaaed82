#pragma once

#include <string>
#include <string_view>

#include "platform/media/Clipboard.h"

namespace platform {

// A clipboard that lives in the device: what was copied is what is pasted.
class HeadlessClipboard final : public Clipboard {
 public:
  bool SetText(std::string_view text) override;
  std::string GetText() override { return text_; }
  // How many times something was copied, so a test can tell a copy of the same text again.
  int Copies() const { return copies_; }

 private:
  std::string text_;
  int copies_ = 0;
};

}  // namespace platform
