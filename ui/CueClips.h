#pragma once

#include "ui/AudioController.h"

namespace ui {

// The game's eight cues as short synthesized tones, for scenes to give their AudioController.
class CueClips {
 public:
  // Sets every clip field of `controller`.
  static void Assign(AudioController& controller);
};

}  // namespace ui
