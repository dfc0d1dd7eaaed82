#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"

namespace scenes {

// While the device is on its way out of the table (to the menu or another table), the table
// says so over the felt: the seat has been given up, and the few seconds the leave takes to
// settle with the room are not an empty table left standing.
class LeavingNotice : public platform::Component {
 public:
  static constexpr const char* kText = "Leaving the table\u2026";
  platform::Ref<platform::GameObject> panel;

 protected:
  void Update() override;
};

}  // namespace scenes
