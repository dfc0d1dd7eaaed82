#pragma once

#include <string>

#include "platform/engine/Color32.h"
#include "platform/engine/Component.h"

namespace platform {

// A plain text label.
class Text : public Component {
 public:
  std::string text;
  Color32 color = Color32::Black();
  int fontSize = 14;
};

}  // namespace platform
