#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace wallet {

// Asks the backend to take an amount off the balance, from its own screen. One per device: a
// second one removes its own object; the first survives scene changes.
class BalanceDecrement : public platform::Component {
 public:
  static inline const platform::DeviceStatic<BalanceDecrement> Instance;

  std::string userIdInput;  // the Session phone, copied once at start
  platform::Ref<platform::Text> responseText;
  int32_t amount = 0;
  platform::Ref<platform::InputField> amountWritten;

  // Bound to a button.
  void DecrementBalance();
  // A zero or negative amount is refused: taking it off would credit the account. One at a
  // time: a press while one is on its way does nothing. A decrement the backend accepted
  // lowers the Session's balance.
  void SendBalanceDecrementRequest(int32_t balanceAmount);
  bool Pending() const { return pending_; }

 protected:
  void Awake() override;
  void Start() override;
  // The routine of a pending decrement ends with the object's activity.
  void OnDisable() override { pending_ = false; }

 private:
  platform::Routine Decrement(int32_t taken, std::string body);
  bool duplicate_ = false;
  bool pending_ = false;
};

}  // namespace wallet
