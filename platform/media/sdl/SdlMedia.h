#pragma once

#include <memory>

#include "platform/engine/Clock.h"
#include "platform/engine/Services.h"
#include "platform/media/sdl/SdlAudio.h"

namespace platform::sdl {

// The media services of a device shown in a window: the mixer for cues, SDL's clipboard and
// link opener, registered under their interfaces.
class SdlMedia {
 public:
  static std::shared_ptr<SdlAudio> Install(Services& services, const Clock& clock);
};

}  // namespace platform::sdl
