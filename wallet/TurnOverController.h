#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"

namespace wallet {

// Reports the amount a player won at the table.
class TurnOverController : public platform::Component {
 public:
  static inline const platform::DeviceStatic<TurnOverController> instance;

  // Form POST /api/win/amount with the phone and the amount.
  void SubmitWinAmount(const std::string& WinAmount);

 protected:
  void Awake() override;
  void OnDestroy() override;
};

}  // namespace wallet
