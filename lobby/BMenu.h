#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"

namespace lobby {

// A navigation button that can also set the user's balance to a fixed amount. Setting a balance
// from a button is a developer tool: the amount is sent only when the device's developer
// balance tools are on, and the button is a plain scene loader otherwise.
class BMenu : public platform::Component {
 public:
  int32_t amount = 0;

  void LoadScene(const std::string& scene_name);
};

}  // namespace lobby
