/*
 * Checks that the audio controller plays one cue at a time on a single source and drops a cue
 * asked for while another is playing. Each test builds a controller with its clips, asks for cues,
 * advances the device's time where needed and compares the clips that were heard, in order. The
 * last two tests cover missing clips or sources, and which of several controllers becomes the
 * shared instance.
 */
#include "ui/AudioController.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/ui/UiFixture.h"
#include "ui/CueClips.h"

namespace ui {
namespace {

class AudioControllerTest : public testing::UiTest {
 protected:
  AudioController& MakeController(const std::string& name = "Audio") {
    auto scope = device.Build();
    auto& controller = device.CreateObject(name).AddComponent<AudioController>();
    CueClips::Assign(controller);
    return controller;
  }
};

TEST_F(AudioControllerTest, EveryCueHasItsOwnClip) {
  AudioController& a = MakeController();
  // Pointers to member functions let one loop call each cue and pair it with the clip name it must
  // play.
  const std::vector<std::pair<void (AudioController::*)(), std::string>> cues = {
      {&AudioController::ButtonPressSound, "btnPress"},
      {&AudioController::PlayCallSound, "call"},
      {&AudioController::PlayGameStartSound, "gameStart"},
      {&AudioController::PlayPackedSound, "packed"},
      {&AudioController::PlayShowButtonSound, "showButton"},
      {&AudioController::PlaySideShowSound, "sideShow"},
      {&AudioController::PlayWarningSound, "warning"},
      {&AudioController::PlayWinSound, "win"},
  };
  std::vector<std::string> expected;
  for (const auto& [cue, clip] : cues) {
    (a.*cue)();
    expected.push_back(clip);
    Run(1.0);  // longer than any cue
  }
  EXPECT_EQ(Heard(), expected);
}

TEST_F(AudioControllerTest, TwoCuesInOneFrameOnlyTheFirstIsHeard) {
  AudioController& a = MakeController();
  device.Step();
  a.PlayCallSound();
  a.PlayWinSound();
  // No frame runs between the two requests, so the source is still busy with the first when the
  // second arrives.
  EXPECT_EQ(Heard(), std::vector<std::string>{"call"});
}

TEST_F(AudioControllerTest, SideShowCueRightAfterTheShowCueIsDropped) {
  AudioController& a = MakeController();
  a.PlayShowButtonSound();
  a.PlaySideShowSound();
  Run(1.0);
  EXPECT_EQ(Heard(), std::vector<std::string>{"showButton"});
  // A side show carried out later, on an idle source, is heard.
  a.PlaySideShowSound();
  EXPECT_EQ(Heard(), (std::vector<std::string>{"showButton", "sideShow"}));
}

TEST_F(AudioControllerTest, CueAskedForEveryFramePlaysBackToBackNeverOverlapping) {
  AudioController& a = MakeController();
  const double length = a.warningSound->length;  // 0.29 s
  for (int frame = 0; frame < 60; ++frame) {     // two seconds of the timer's warning
    a.PlayWarningSound();
    device.Step();
  }
  const auto& heard = media.audio->HeardClips();
  // At 30 frames a second a 0.29 s cue lasts 8.7 frames, so the next can start on the ninth. That
  // gives about seven starts in 60 frames, and asking for five leaves some room.
  ASSERT_GE(heard.size(), 5u);
  for (size_t i = 1; i < heard.size(); ++i) {
    const double gap = heard[i].time - heard[i - 1].time;
    // The 1e-9 absorbs rounding in the time difference. The upper bound adds one frame because
    // requests come only once a frame, so a free source may wait that long.
    EXPECT_GE(gap + 1e-9, length) << "cue " << i << " overlapped the one before";
    EXPECT_LT(gap, length + 1.0 / 30 + 1e-9) << "cue " << i << " waited longer than a frame";
  }
}

TEST_F(AudioControllerTest, NothingIsQueuedOrLooped) {
  AudioController& a = MakeController();
  a.audioSource->SetLoop(true);  // whatever set it, a cue never loops
  a.PlayWinSound();
  a.PlayCallSound();
  a.PlayPackedSound();
  ASSERT_EQ(Heard(), std::vector<std::string>{"win"});
  // The loop flag was set on the source by hand, so the controller has to clear it before the clip
  // starts.
  EXPECT_FALSE(media.audio->HeardClips()[0].loop);
  Run(5.0);
  EXPECT_FALSE(a.audioSource->IsPlaying());
  EXPECT_EQ(Heard(), std::vector<std::string>{"win"}) << "a dropped cue came back later";
}

TEST_F(AudioControllerTest, MissingClipOrSourceIsSilence) {
  AudioController& a = MakeController();
  a.callSound = nullptr;
  a.PlayCallSound();
  // A null clip passed in directly must be ignored just like the unassigned callSound above.
  a.PlaySound(nullptr);
  EXPECT_FALSE(a.audioSource->IsPlaying());
  // The controller keeps its win clip but has nothing left to play it on.
  a.audioSource.reset();
  a.PlayWinSound();
  EXPECT_TRUE(Heard().empty());

  // A device without sound output gives its controller no source.
  platform::Device silent;
  auto& quiet = silent.CreateObject("Audio").AddComponent<AudioController>();
  CueClips::Assign(quiet);
  EXPECT_EQ(quiet.audioSource, nullptr);
  // There is nothing to compare here; the check is that the call returns without using the null
  // source.
  quiet.PlayWinSound();
}

TEST_F(AudioControllerTest, SecondLiveControllerRemovesItselfAndTheNextSceneOneTakesOver) {
  AudioController& first = MakeController("First");
  MakeController("Second");
  EXPECT_EQ(AudioController::instance.Get(device), &first);
  device.Step();
  EXPECT_EQ(device.Find("Second"), nullptr);
  ASSERT_NE(device.Find("First"), nullptr);

  device.Destroy(first.gameObject());  // gone with its scene
  // The step lets the destruction take effect, so the next controller finds no live one and
  // becomes the instance instead of removing itself.
  device.Step();
  AudioController& next = MakeController("Next");
  EXPECT_EQ(AudioController::instance.Get(device), &next);
  next.PlayWinSound();
  EXPECT_EQ(Heard(), std::vector<std::string>{"win"});
}

}  // namespace
}  // namespace ui
