#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/media/AudioClip.h"
#include "platform/media/AudioSource.h"

namespace ui {

// Plays the game's short cues on one sound source: one cue at a time, never queued, never
// looped. A cue asked for while another plays is dropped, so cues never overlap and a cue asked
// for every frame plays back to back.
class AudioController : public platform::Component {
 public:
  // The live controller of the scene; a second one created while it lives removes itself.
  static inline const platform::DeviceStatic<AudioController> instance;

  // Taken from the device's audio service when the controller wakes, unless already set.
  std::unique_ptr<platform::AudioSource> audioSource;
  platform::ClipHandle btnPressSound;
  platform::ClipHandle callSound;
  platform::ClipHandle gameStartSound;
  platform::ClipHandle packedSound;
  platform::ClipHandle showButtonSound;
  platform::ClipHandle sideShowSound;
  platform::ClipHandle warningSound;
  platform::ClipHandle winSound;

  void ButtonPressSound() { PlaySound(btnPressSound); }
  void PlayCallSound() { PlaySound(callSound); }
  void PlayGameStartSound() { PlaySound(gameStartSound); }
  void PlayPackedSound() { PlaySound(packedSound); }
  void PlayShowButtonSound() { PlaySound(showButtonSound); }
  void PlaySideShowSound() { PlaySound(sideShowSound); }
  void PlayWarningSound() { PlaySound(warningSound); }
  void PlayWinSound() { PlaySound(winSound); }

  // Plays `clip` once unless something is playing; a missing clip or source is silence.
  void PlaySound(const platform::ClipHandle& clip);

 protected:
  void Awake() override;
};

}  // namespace ui
