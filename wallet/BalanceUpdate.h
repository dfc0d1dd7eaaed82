#pragma once

#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"

namespace wallet {

// Sets the signed-in user's balance on the backend, as an absolute value.
class BalanceUpdate : public platform::Component {
 public:
  static inline const platform::DeviceStatic<BalanceUpdate> Instance;  // the first one wins

  // POST /api/balance/update {"user_id":PHONE,"balanceAmount":N}.
  void SendBalanceUpdateRequest(int32_t balanceAmount);

 protected:
  void Awake() override;
  void OnDestroy() override;
};

}  // namespace wallet
