#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace ui {

// The balance label: the signed-in user's balance as the backend wrote it, with ".00" after it.
class AvaiableBlanceCounter : public platform::Component {
 public:
  // The Session's balance text, or nothing while there is no sign-in to read. Set by whoever
  // wires the screen, so this label needs to know nothing of where the Session lives.
  using BalanceSource = std::function<std::optional<std::string>()>;

  platform::Ref<platform::Text> avaiavbleTxt;
  BalanceSource balanceSource;

 protected:
  // Every frame, so a balance poll or a finished deal shows without anyone telling the label.
  void Update() override;
};

}  // namespace ui
