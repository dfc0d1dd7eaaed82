#pragma once

#include <memory>

#include "platform/media/AudioSource.h"

namespace platform {

// The device's sound output. Components ask it for their own sources.
class Audio {
 public:
  virtual ~Audio() = default;
  virtual std::unique_ptr<AudioSource> CreateSource() = 0;
};

}  // namespace platform
