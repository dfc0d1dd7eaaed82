#pragma once

#include "platform/engine/Component.h"

namespace lobby {

// The main menu's start: fetches the current notice when the menu opens.
class MainMenuManager : public platform::Component {
 public:
  // Bound to a button of the menu; there is nothing for it to do.
  void QuitGame() {}

 protected:
  void Start() override;
};

}  // namespace lobby
