#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Routine.h"

namespace wallet {

// Reports what the winner won at the end of a deal (turnover), from the winner's device.
class TurnOverController : public platform::Component {
 public:
  static inline const platform::DeviceStatic<TurnOverController> instance;  // first wins
  std::string apiUrl;  // ApiBaseUrl + "/api/win/amount"; the setting's value when left empty

  // `WinAmount`: the amount won, in decimal.
  void SubmitWinAmount(const std::string& WinAmount);

 protected:
  void Awake() override;

 private:
  platform::Routine Submit(std::string phone, std::string winAmount);
};

}  // namespace wallet
