#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A short sound. Headless devices only need its length; a front end that mixes real sound
// plays the samples. Clips are shared read-only between the components that name them.
struct AudioClip {
  std::string name;
  double length = 0;             // seconds
  int sampleRate = 0;            // samples per second of `samples`; 0 when the clip carries none
  std::vector<int16_t> samples;  // mono PCM
};

using ClipHandle = std::shared_ptr<const AudioClip>;

}  // namespace platform
