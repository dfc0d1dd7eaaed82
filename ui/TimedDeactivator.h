#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace ui {

// Hides its object (and `deactivateThisAlso`) a fixed time after the object is shown. Each
// showing gets the full time: hiding the object early ends the wait.
class TimedDeactivator : public platform::Component {
 public:
  static constexpr double kDelaySeconds = 3.0;

  platform::Ref<platform::GameObject> deactivateThisAlso;

 protected:
  void OnEnable() override;

 private:
  platform::Routine HideLater();
};

}  // namespace ui
