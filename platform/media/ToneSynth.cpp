/*
 * Renders a list of notes into one clip of 16-bit samples, each note starting where the one before
 * it ended.
 */
#include "platform/media/ToneSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

ClipHandle ToneSynth::Make(std::string name, const std::vector<Note>& notes, double volume) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->sampleRate = kSampleRate;
  // Clamping keeps every sample within 32767 of zero, so the cast to int16_t cannot overflow.
  volume = std::clamp(volume, 0.0, 1.0);
  // Ramps of 5 ms at both ends of every note keep the cue free of clicks.
  const int ramp = kSampleRate / 200;
  for (const Note& note : notes) {
    const int count = std::max(0, static_cast<int>(std::lround(note.seconds * kSampleRate)));
    for (int i = 0; i < count; ++i) {
      // The lower of the two ramps wins, so a note under 221 samples never reaches full volume:
      // one of 100 samples peaks at 49/110.
      double envelope = 1.0;
      if (i < ramp)
        envelope = static_cast<double>(i) / ramp;
      if (count - 1 - i < ramp)
        envelope = std::min(envelope, static_cast<double>(count - 1 - i) / ramp);
      const double phase = 2.0 * std::numbers::pi * note.frequency * i / kSampleRate;
      const double value = note.frequency > 0 ? std::sin(phase) * envelope * volume : 0.0;
      clip->samples.push_back(static_cast<int16_t>(std::lround(value * 32767.0)));
    }
  }
  clip->length = static_cast<double>(clip->samples.size()) / kSampleRate;
  return clip;
}

}  // namespace platform
