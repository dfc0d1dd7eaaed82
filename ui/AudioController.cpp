#include "ui/AudioController.h"

#include "platform/engine/Device.h"
#include "platform/media/Audio.h"

namespace ui {

void AudioController::Awake() {
  if (!instance.SetIfEmpty(GetDevice(), this)) {
    GetDevice().Destroy(gameObject());
    return;
  }
  if (!audioSource) {
    if (auto* audio = GetDevice().GetServices().Get<platform::Audio>()) {
      audioSource = audio->CreateSource();
    }
  }
}

void AudioController::PlaySound(const platform::ClipHandle& clip) {
  if (!audioSource || !clip)
    return;
  audioSource->SetLoop(false);
  // Not queued and not cut off: a cue that arrives while another plays is simply not heard.
  if (audioSource->IsPlaying())
    return;
  audioSource->Play(clip);
}

}  // namespace ui
