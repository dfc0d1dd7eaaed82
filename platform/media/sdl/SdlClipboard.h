#pragma once

#include "platform/media/Clipboard.h"

namespace platform::sdl {

// The desktop clipboard through SDL (needs SDL's video started, which the window does).
class SdlClipboard final : public Clipboard {
 public:
  // Longest text GetText hands back; the rest is cut off, as the system clipboard tools do.
  static constexpr size_t kMaxPaste = 1 << 20;

  bool SetText(std::string_view text) override;
  std::string GetText() override;
};

}  // namespace platform::sdl
