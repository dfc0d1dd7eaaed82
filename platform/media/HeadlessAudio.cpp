#include "platform/media/HeadlessAudio.h"

#include <utility>

namespace platform {

// Sources may outlive the service object (a component destroyed after the device shut its
// audio down), so what they share lives in a shared block.
struct HeadlessAudio::Shared {
  const Clock* clock;
  std::vector<Heard> heard;
};

class HeadlessAudio::Source final : public AudioSource {
 public:
  explicit Source(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void SetLoop(bool loop) override { loop_ = loop; }
  bool Loop() const override { return loop_; }

  bool IsPlaying() const override {
    if (!playing_ || !clip_)
      return false;
    if (loop_)
      return true;
    const Clock& clock = *shared_->clock;
    // A clip counts as playing for the whole frame it started in, even if it is shorter than
    // the frame: a mixer has not finished it before the frame is over.
    if (clock.FrameCount() == startFrame_)
      return true;
    return clock.Time() < startTime_ + clip_->length;
  }

  void Play(ClipHandle clip) override {
    clip_ = std::move(clip);
    playing_ = clip_ != nullptr;
    if (!playing_)
      return;
    const Clock& clock = *shared_->clock;
    startTime_ = clock.Time();
    startFrame_ = clock.FrameCount();
    shared_->heard.push_back({clip_->name, startTime_, startFrame_, loop_});
  }

  void Stop() override { playing_ = false; }
  const AudioClip* Clip() const override { return clip_.get(); }

 private:
  std::shared_ptr<Shared> shared_;
  ClipHandle clip_;
  bool loop_ = false;
  bool playing_ = false;
  double startTime_ = 0;
  int64_t startFrame_ = 0;
};

HeadlessAudio::HeadlessAudio(const Clock& clock) : shared_(std::make_shared<Shared>()) {
  shared_->clock = &clock;
}

HeadlessAudio::~HeadlessAudio() = default;

std::unique_ptr<AudioSource> HeadlessAudio::CreateSource() {
  return std::make_unique<Source>(shared_);
}

const std::vector<HeadlessAudio::Heard>& HeadlessAudio::HeardClips() const {
  return shared_->heard;
}

void HeadlessAudio::ClearHeard() {
  shared_->heard.clear();
}

}  // namespace platform
