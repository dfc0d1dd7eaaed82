#pragma once

#include <cstdint>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace table {

class SideShowHandler;

// The asked player's answer panel. The request is accepted as soon as it is shown, so the
// panel closes at once and its buttons have nothing left to answer.
class SideShowPanel : public platform::Component {
 public:
  platform::Ref<platform::Text> countdownText;
  platform::Ref<platform::Text> userNameText;
  platform::Ref<platform::Button> acceptButton;
  platform::Ref<platform::Button> rejectButton;
  platform::Ref<SideShowHandler> _sideShowHandler;
  int32_t challengerId = 0;
  platform::RoutineId countdownRoutine = 0;

  void ActivatePanel(int32_t _challengerId, bool shouldShow);

 protected:
  void Start() override;

 private:
  void RespondToSideshow(bool accepted, int32_t id);
  bool answered_ = true;  // nothing to answer until a request is shown
};

}  // namespace table
