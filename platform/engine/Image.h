#pragma once

#include <string>

#include "platform/engine/Color32.h"
#include "platform/engine/Component.h"

namespace platform {

// A picture element; `picture` names the picture (an asset id), `fillAmount` in 0..1 draws part
// of it (the turn timer ring).
class Image : public Component {
 public:
  std::string picture;
  float fillAmount = 1.0f;
  Color32 color = Color32::White();
};

}  // namespace platform
