#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contract/AccountRules.h"
#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace platform {
class Device;
}

namespace wallet {

// The withdrawal screen: checks the request locally, files it, and once the backend accepts
// sets the balance to what is left after the amount and its 2 % fee.
class WithdrawalRequest : public platform::Component {
 public:
  static constexpr int32_t kMinimumAmount = platform::contract::kMinWithdrawal;
  static constexpr int32_t kAmountStep = platform::contract::kWithdrawalStep;

  std::string userIdInput;
  platform::Ref<platform::InputField> operatorInput;
  platform::Ref<platform::InputField> amountInput;
  platform::Ref<platform::InputField> phoneInput;
  platform::Ref<platform::Text> responseText;
  int32_t currentAmount = 0;  // what the latest checked press would leave
  std::vector<platform::Ref<platform::Button>> btns;

  void SetOperator(const std::string& operatorType);
  // One withdrawal at a time: a press while one is pending does nothing.
  void SendWithdrawalRequest();
  bool IsValidPhoneNumber(std::string_view phone);
  bool IsValidWithdrawalAmount(int32_t amount);
  bool Pending() const { return pending_; }
  // True while any withdrawal of this device waits for the backend's answer. Until it is
  // answered the Session still holds the balance from before it, so no seat may be made from
  // that balance: the stake buttons stay closed meanwhile.
  static bool AnyPending(platform::Device& device);

  // Balance left after withdrawing `amount` with its fee, in 64 bits so no amount can wrap.
  static int64_t Remainder(int64_t balance, int64_t amount) {
    return balance - amount - platform::contract::WithdrawalFee(amount);
  }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // Runs on the device's persistent wallet object when there is one, so an accepted withdrawal
  // still sets the balance after the screen has closed. `remainder` is this request's own.
  static platform::Routine Withdraw(platform::Device& device, platform::Ref<WithdrawalRequest> form,
                                    std::string body, int32_t remainder);
  void Refuse(const std::string& message, bool logged);
  bool pending_ = false;
  bool pendingOnSelf_ = false;  // the pending routine is this form's own and ends with it
};

}  // namespace wallet
