#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/media/Audio.h"

namespace platform {

// Sound output of a device without speakers. Each source keeps its clip's playing time on the
// device's clock, so "is it still playing?" has the same answer a real mixer would give, and
// every clip that starts is recorded as heard.
class HeadlessAudio final : public Audio {
 public:
  struct Heard {
    std::string clip;
    double time;    // device game time when it started
    int64_t frame;  // device frame when it started
    bool loop;      // whether the source was looping when it started
  };

  explicit HeadlessAudio(const Clock& clock);
  ~HeadlessAudio() override;

  std::unique_ptr<AudioSource> CreateSource() override;

  // Every clip started on any of this device's sources, oldest first.
  const std::vector<Heard>& HeardClips() const;
  void ClearHeard();

 private:
  class Source;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
