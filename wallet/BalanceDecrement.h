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
  // A zero or negative amount is refused: taking it off would credit the account.
  void SendBalanceDecrementRequest(int32_t balanceAmount);

 protected:
  void Awake() override;
  void Start() override;

 private:
  platform::Routine Decrement(std::string body);
  bool duplicate_ = false;
};

}  // namespace wallet
