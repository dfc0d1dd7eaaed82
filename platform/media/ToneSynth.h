#pragma once

#include <string>
#include <vector>

#include "platform/media/AudioClip.h"

namespace platform {

// Makes short synthesized clips (a few sine notes with a soft attack and release), so the game
// ships its cues as a description of a few bytes instead of sound files.
class ToneSynth {
 public:
  struct Note {
    double frequency;  // Hz; 0 is a rest
    double seconds;
  };

  static constexpr int kSampleRate = 22050;

  // A clip of the notes one after the other, at `volume` (0..1) of full scale.
  static ClipHandle Make(std::string name, const std::vector<Note>& notes, double volume = 0.5);
};

}  // namespace platform
