#pragma once

#include "platform/engine/Component.h"

namespace scenes {

// Keeps the table's privacy state told which hands a private table's dealer has shown this
// device (a show's, or a side show's it is in), so the screen can turn them face up: the seats'
// own records hold only face-down cards for the others. On the table object.
class ShownHandsKeeper final : public platform::Component {
 protected:
  void Awake() override;
};

}  // namespace scenes
