/*
 * Synthesizes the cue clips on first use and copies their handles into whichever controller a
 * scene passes in, so a later Assign makes no new tones.
 */
#include "ui/CueClips.h"

#include "platform/media/ToneSynth.h"

namespace ui {

namespace {

struct Cues {
  // AllCues fills these by position, so this order must match its initializers; two swapped
  // entries would still compile and play the wrong cue.
  platform::ClipHandle btnPress, call, gameStart, packed, showButton, sideShow, warning, win;
};

// Made once and shared: the clips are immutable and every scene's controller uses the same.
const Cues& AllCues() {
  using platform::ToneSynth;
  // A function-local static is built on the first call, and exactly once even if threads race to
  // it.
  static const Cues cues{
      ToneSynth::Make("btnPress", {{1200, 0.06}}),
      ToneSynth::Make("call", {{660, 0.08}, {880, 0.10}}),
      ToneSynth::Make("gameStart", {{523, 0.10}, {659, 0.10}, {784, 0.16}}),
      ToneSynth::Make("packed", {{440, 0.10}, {330, 0.16}}),
      ToneSynth::Make("showButton", {{988, 0.08}, {0, 0.03}, {988, 0.08}}),
      ToneSynth::Make("sideShow", {{740, 0.10}, {988, 0.12}}),
      ToneSynth::Make("warning", {{880, 0.12}, {0, 0.05}, {880, 0.12}}),
      ToneSynth::Make("win", {{523, 0.10}, {659, 0.10}, {784, 0.10}, {1047, 0.25}}),
  };
  return cues;
}

}  // namespace

void CueClips::Assign(AudioController& controller) {
  const Cues& cues = AllCues();
  controller.btnPressSound = cues.btnPress;
  controller.callSound = cues.call;
  controller.gameStartSound = cues.gameStart;
  controller.packedSound = cues.packed;
  controller.showButtonSound = cues.showButton;
  controller.sideShowSound = cues.sideShow;
  controller.warningSound = cues.warning;
  controller.winSound = cues.win;
}

}  // namespace ui
