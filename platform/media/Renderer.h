#pragma once

#include <optional>

#include "platform/engine/Picture.h"

namespace platform {

class Device;

// Draws a device's widgets on a landscape canvas of kCanvasWidth x kCanvasHeight, scaled to the
// window with its aspect kept. Game code only sees this; the SDL form lives beside it and is
// linked by the front end alone.
class Renderer {
 public:
  static constexpr int kCanvasWidth = 1280;
  static constexpr int kCanvasHeight = 720;

  virtual ~Renderer() = default;
  // Draws one frame of every active widget of `device`; false when drawing failed (the reason
  // is in the device's log).
  virtual bool Draw(Device& device) = 0;
  // The pixels of the last drawn frame, at the window's size; nullopt when they cannot be read.
  virtual std::optional<Picture> Capture() = 0;
};

}  // namespace platform
