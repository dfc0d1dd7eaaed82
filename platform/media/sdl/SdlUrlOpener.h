#pragma once

#include "platform/media/UrlOpener.h"

namespace platform::sdl {

// Hands addresses to the desktop through SDL, after the same check every opener makes.
class SdlUrlOpener final : public UrlOpener {
 public:
  bool Open(std::string_view url) override;
};

}  // namespace platform::sdl
