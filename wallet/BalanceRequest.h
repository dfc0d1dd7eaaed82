#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"
#include "wallet/NumberRequest.h"

namespace wallet {

// The deposit screen: the user picks a wallet (its receiving number is shown and can be
// copied), types the amount and the wallet's transaction id, and files the deposit.
class BalanceRequest : public platform::Component {
 public:
  // The deposit record, serialized in this key order.
  struct DepositRequestData {
    std::string user_phone;
    std::string accType;
    int32_t amount = 0;
    std::string txt;
    template <class Self, class Visit>
    static void Fields(Self& self, Visit&& visit) {
      visit("user_phone", self.user_phone);
      visit("accType", self.accType);
      visit("amount", self.amount);
      visit("txt", self.txt);
    }
  };

  platform::Ref<NumberRequest> numberRequest;
  std::string currentOperatirNumber;
  std::string userIdInput;
  std::string operatorInput;  // the wallet's name as its button passes it
  platform::Ref<platform::InputField> amountInput;
  platform::Ref<platform::InputField> TransactionID;
  platform::Ref<platform::Text> responseText;
  std::vector<platform::Ref<platform::Button>> btns;
  platform::Ref<platform::Text> debugText;
  platform::Ref<platform::Button> copyButton;

  void SetOperator(const std::string& operatorType);
  void CopyToClipboard();
  // One deposit at a time: a press while one is pending does nothing.
  void SendDepositRequest();
  bool Pending() const { return pending_; }

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  platform::Routine SendDeposit(std::string body);
  void Refuse(const std::string& message);
  void ShowOperatorNumber();
  bool pending_ = false;
};

}  // namespace wallet
