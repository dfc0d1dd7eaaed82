#pragma once

#include <gtest/gtest.h>

#include "platform/engine/Device.h"
#include "platform/media/HeadlessMedia.h"

namespace ui::testing {

// A headless phone with its sound, URL opener and clipboard in their recording forms.
class UiTest : public ::testing::Test {
 protected:
  UiTest() : media(platform::HeadlessMedia::Install(device.GetServices(), device.GetClock())) {}

  // Runs frames for `seconds` of device time.
  void Run(double seconds) { device.RunFor(seconds); }

  std::vector<std::string> Heard() const {
    std::vector<std::string> names;
    for (const auto& h : media.audio->HeardClips())
      names.push_back(h.clip);
    return names;
  }

  platform::Device device;
  platform::HeadlessMedia media;
};

}  // namespace ui::testing
