/*
 * Checks simulated playback, where a source counts as playing according to a clock that moves only
 * when a test advances it. Starting a clip also adds an entry to the device's list of heard clips,
 * with its name, frame, time and loop flag. No test waits in real time, so the results are exact.
 */
#include "platform/media/HeadlessAudio.h"

#include <gtest/gtest.h>

#include "platform/engine/Clock.h"

namespace platform {
namespace {

// Only the name and length are filled in; the samples stay untouched because these tests judge
// playback by length alone.
ClipHandle ClipOf(const char* name, double length) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = name;
  clip->length = length;
  return clip;
}

class HeadlessAudioTest : public ::testing::Test {
 protected:
  VirtualClock clock{0.1};  // 100 ms frames keep the arithmetic readable
  // The declaration order matters: audio is built from clock, and source from audio, so each must
  // come after the one it uses.
  HeadlessAudio audio{clock};
  std::unique_ptr<AudioSource> source = audio.CreateSource();
};

TEST_F(HeadlessAudioTest, ClipPlaysForItsLengthInDeviceTime) {
  // Starting one frame late makes the expected frame 1 and time 0.1 differ from plain zeros.
  clock.Advance();  // t = 0.1
  source->Play(ClipOf("beep", 0.25));
  EXPECT_TRUE(source->IsPlaying());
  clock.Advance();  // t = 0.2, 0.1 s in
  EXPECT_TRUE(source->IsPlaying());
  clock.Advance();  // t = 0.3, 0.2 s in
  EXPECT_TRUE(source->IsPlaying());
  clock.Advance();  // t = 0.4, 0.3 s in: over
  EXPECT_FALSE(source->IsPlaying());
  ASSERT_EQ(audio.HeardClips().size(), 1u);
  EXPECT_EQ(audio.HeardClips()[0].clip, "beep");
  EXPECT_EQ(audio.HeardClips()[0].frame, 1);
  EXPECT_DOUBLE_EQ(audio.HeardClips()[0].time, 0.1);
}

TEST_F(HeadlessAudioTest, ClipShorterThanAFrameStillPlaysThroughItsStartFrame) {
  source->Play(ClipOf("tick", 0.0));
  EXPECT_TRUE(source->IsPlaying());
  clock.Advance();
  EXPECT_FALSE(source->IsPlaying());
}

TEST_F(HeadlessAudioTest, LoopingPlaysUntilStoppedAndStopEndsAtOnce) {
  source->SetLoop(true);
  source->Play(ClipOf("hum", 0.1));
  // Five frames make 0.5 s, five times the clip's 0.1 s, so only looping can keep it playing.
  for (int i = 0; i < 5; ++i)
    clock.Advance();
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_TRUE(audio.HeardClips().back().loop);
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  // Stopping ends playback but leaves the clip assigned to the source.
  EXPECT_EQ(source->Clip()->name, "hum");
}

TEST_F(HeadlessAudioTest, NullClipPlaysNothingAndIsNotHeard) {
  source->Play(nullptr);
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_TRUE(audio.HeardClips().empty());
}

TEST_F(HeadlessAudioTest, SourcesOfOneDeviceAreIndependentButHeardTogether) {
  auto other = audio.CreateSource();
  source->Play(ClipOf("a", 1.0));
  other->Play(ClipOf("b", 1.0));
  other->Stop();
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_FALSE(other->IsPlaying());
  // The list records starts, in order, so b stays in it even though it was stopped.
  ASSERT_EQ(audio.HeardClips().size(), 2u);
  EXPECT_EQ(audio.HeardClips()[1].clip, "b");
}

TEST_F(HeadlessAudioTest, SourceOutlivingTheServiceStaysUsable) {
  std::unique_ptr<AudioSource> survivor;
  {
    HeadlessAudio shortLived(clock);
    survivor = shortLived.CreateSource();
  }
  // The service is already destroyed here, while the fixture's clock still exists for the source
  // to read.
  survivor->Play(ClipOf("late", 0.5));
  EXPECT_TRUE(survivor->IsPlaying());
}

}  // namespace
}  // namespace platform
