#pragma once

#include "platform/media/AudioClip.h"

namespace platform {

// One voice: plays one clip at a time. A front end implements it over its mixer; the headless
// form keeps the playing time in device time.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void SetLoop(bool loop) = 0;
  virtual bool Loop() const = 0;
  // True from the frame a clip starts until it ends (or forever while looping).
  virtual bool IsPlaying() const = 0;
  // Starts `clip` from its beginning, replacing whatever this source was playing.
  virtual void Play(ClipHandle clip) = 0;
  virtual void Stop() = 0;
  // The clip last started, or null.
  virtual const AudioClip* Clip() const = 0;
};

}  // namespace platform
