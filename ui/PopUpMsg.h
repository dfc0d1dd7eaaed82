#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace ui {

// An action bubble above a seat: grows in, stays, shrinks away and hides. Its owner fills
// `_msgTxt` and then hides and shows the bubble to play it anew.
class PopUpMsg : public platform::Component {
 public:
  static constexpr double kGrowSeconds = 0.3;
  static constexpr double kStaySeconds = 3.0;

  platform::Ref<platform::Text> _msgTxt;

  // Shrinks the bubble away and hides it.
  void CancelPopUp();

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace ui
