#pragma once

#include <memory>

#include "platform/engine/Clock.h"
#include "platform/media/Audio.h"

namespace platform::sdl {

// Sound through SDL_mixer: each source plays its clip on a mixer channel of its own choosing,
// and is playing exactly while the mixer still plays that clip there, so "one cue at a time"
// holds as it does on a headless device. Without an audio device the sources keep the clip's
// timing on the device clock and stay silent.
class SdlAudio final : public Audio {
 public:
  // Opens the mixer; `opened` says whether sound will be heard.
  explicit SdlAudio(const Clock& clock);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool Opened() const;
  std::unique_ptr<AudioSource> CreateSource() override;

 private:
  class Source;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::sdl
