#include "platform/media/ToneSynth.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(ToneSynthTest, ClipLastsTheSumOfItsNotesAndFadesAtBothEnds) {
  auto clip = ToneSynth::Make("two notes", {{880, 0.05}, {0, 0.02}, {660, 0.08}}, 0.5);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name, "two notes");
  EXPECT_EQ(clip->sampleRate, ToneSynth::kSampleRate);
  // 0.05 + 0.02 + 0.08 s at 22050 Hz: 1103 + 441 + 1764 samples.
  EXPECT_EQ(clip->samples.size(), 1103u + 441u + 1764u);
  EXPECT_NEAR(clip->length, 0.15, 1e-3);
  EXPECT_EQ(clip->samples.front(), 0);
  EXPECT_EQ(clip->samples.back(), 0);
  int peak = 0;
  for (int16_t s : clip->samples)
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  // Half volume: the loudest sample is close to half of full scale and never above it.
  EXPECT_LE(peak, 16384);
  EXPECT_GT(peak, 15000);
}

TEST(ToneSynthTest, RestIsSilentAndVolumeIsClamped) {
  auto rest = ToneSynth::Make("rest", {{0, 0.01}});
  for (int16_t s : rest->samples)
    ASSERT_EQ(s, 0);
  // Above full scale the wave would wrap around and jump; clamped, it stays a smooth sine whose
  // steps at 440 Hz are at most 2*pi*440/22050 of full scale (about 4100).
  auto loud = ToneSynth::Make("loud", {{440, 0.05}}, 7.0);
  int peak = 0;
  for (size_t i = 1; i < loud->samples.size(); ++i) {
    ASSERT_LT(std::abs(loud->samples[i] - loud->samples[i - 1]), 4200) << "at sample " << i;
    peak = std::max(peak, std::abs(static_cast<int>(loud->samples[i])));
  }
  EXPECT_GT(peak, 32000);
}

}  // namespace
}  // namespace platform
