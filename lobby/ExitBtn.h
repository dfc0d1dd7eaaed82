#pragma once

#include "platform/engine/Component.h"

namespace lobby {

// The on-screen back button: does what the back key does.
class ExitBtn : public platform::Component {
 public:
  void OnClick();
};

}  // namespace lobby
