#include "platform/media/sdl/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <map>

#include "platform/media/HeadlessAudio.h"
#include "platform/media/ToneSynth.h"

namespace platform::sdl {

// Sources may outlive the service (a component destroyed after shutdown), so the mixer state
// they share lives here and the mixer closes when the last of them goes.
struct SdlAudio::Shared {
  bool opened = false;
  HeadlessAudio silent;  // timing when there is no mixer
  // The mixer plays from our samples without copying; each chunk keeps its clip alive.
  struct Entry {
    ClipHandle clip;
    Mix_Chunk* chunk;
  };
  std::map<const AudioClip*, Entry> chunks;

  explicit Shared(const Clock& clock) : silent(clock) {}
  ~Shared() {
    if (!opened)
      return;
    Mix_HaltChannel(-1);
    for (auto& [clip, entry] : chunks)
      Mix_FreeChunk(entry.chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  Mix_Chunk* Chunk(const ClipHandle& clip) {
    if (auto it = chunks.find(clip.get()); it != chunks.end())
      return it->second.chunk;
    if (clip->samples.empty() || clip->sampleRate != kRate)
      return nullptr;
    auto* bytes = reinterpret_cast<Uint8*>(const_cast<int16_t*>(clip->samples.data()));
    Mix_Chunk* chunk =
        Mix_QuickLoad_RAW(bytes, static_cast<Uint32>(clip->samples.size() * sizeof(int16_t)));
    if (chunk)
      chunks[clip.get()] = {clip, chunk};
    return chunk;
  }
  static constexpr int kRate = ToneSynth::kSampleRate;  // the rate the cues are made at
};

class SdlAudio::Source final : public AudioSource {
 public:
  explicit Source(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), silent_(shared_->silent.CreateSource()) {}
  ~Source() override { Stop(); }

  void SetLoop(bool loop) override {
    loop_ = loop;
    silent_->SetLoop(loop);
  }
  bool Loop() const override { return loop_; }
  bool IsPlaying() const override {
    if (channel_ < 0 || !chunk_)
      return silent_->IsPlaying();
    return Mix_Playing(channel_) && Mix_GetChunk(channel_) == chunk_;
  }
  void Play(ClipHandle clip) override {
    Stop();
    clip_ = clip;
    silent_->Play(clip);
    if (!clip || !shared_->opened)
      return;
    if (Mix_Chunk* chunk = shared_->Chunk(clip)) {
      channel_ = Mix_PlayChannel(-1, chunk, loop_ ? -1 : 0);
      chunk_ = channel_ >= 0 ? chunk : nullptr;
      if (channel_ >= 0)
        silent_->Stop();  // the mixer's answer counts now
    }
  }
  void Stop() override {
    silent_->Stop();
    if (channel_ >= 0 && Mix_GetChunk(channel_) == chunk_ && Mix_Playing(channel_))
      Mix_HaltChannel(channel_);
    channel_ = -1;
    chunk_ = nullptr;
  }
  const AudioClip* Clip() const override { return clip_.get(); }

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<AudioSource> silent_;
  ClipHandle clip_;
  bool loop_ = false;
  int channel_ = -1;
  Mix_Chunk* chunk_ = nullptr;
};

SdlAudio::SdlAudio(const Clock& clock) : shared_(std::make_shared<Shared>(clock)) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return;
  if (Mix_OpenAudio(Shared::kRate, AUDIO_S16SYS, 1, 1024) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(16);
  shared_->opened = true;
}

SdlAudio::~SdlAudio() = default;

bool SdlAudio::Opened() const {
  return shared_->opened;
}

std::unique_ptr<AudioSource> SdlAudio::CreateSource() {
  return std::make_unique<Source>(shared_);
}

}  // namespace platform::sdl
