#pragma once

#include <string>
#include <string_view>

namespace platform {

// The device's text clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // True when the text was put on the clipboard.
  virtual bool SetText(std::string_view text) = 0;
  // The clipboard's text; empty when it holds none or cannot be read.
  virtual std::string GetText() = 0;
};

}  // namespace platform
