#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace ui {

// The balance label: the signed-in user's balance as the backend wrote it, with ".00" after it.
class AvaiableBlanceCounter : public platform::Component {
 public:
  platform::Ref<platform::Text> avaiavbleTxt;

 protected:
  // Every frame, so a balance poll or a finished deal shows without anyone telling the label.
  void Update() override;
};

}  // namespace ui
