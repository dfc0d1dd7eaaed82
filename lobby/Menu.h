#pragma once

#include <string>

#include "platform/engine/Component.h"

namespace lobby {

// One panel of the matchmaking screen ("loading", "title", "error" or "room"), shown and hidden
// as a whole.
class Menu : public platform::Component {
 public:
  std::string menuName;
  bool open = false;  // true while the panel is shown

  void Open();
  void Close();
};

}  // namespace lobby
