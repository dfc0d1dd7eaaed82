#pragma once

#include "platform/engine/Component.h"

namespace table {

// Keeps an object turned toward the camera. The headless scene has no camera, so it waits.
class Billboard : public platform::Component {
 public:
  platform::Component* cam = nullptr;
};

}  // namespace table
