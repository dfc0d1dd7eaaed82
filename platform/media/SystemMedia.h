#pragma once

#include "platform/engine/Clock.h"
#include "platform/engine/Services.h"

namespace platform {

// The media services of the desktop client until a front end brings its own: links and the
// clipboard go to the desktop's tools, and cues keep their timing on a silent output (so the
// one-cue-at-a-time rule still holds) until a mixer replaces it.
class SystemMedia {
 public:
  static void Install(Services& services, const Clock& clock);
};

}  // namespace platform
