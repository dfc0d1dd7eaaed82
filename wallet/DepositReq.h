#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace wallet {

// The older deposit form, posting to the doubled-slash path with a body joined by hand.
class DepositReq : public platform::Component {
 public:
  platform::Ref<platform::InputField> amountInputField;
  platform::Ref<platform::InputField> txtInputField;
  platform::Ref<platform::InputField> accTypeInputField;
  std::string phoneNum;  // the Session phone, copied once at start

  void SetACC(const std::string& operatorType);
  // One deposit at a time: a press while one is pending does nothing.
  void SendDepoReq();
  bool Pending() const { return pending_; }

 protected:
  void Start() override;
  void OnDisable() override;

 private:
  platform::Routine SendDeposit(std::string body);
  bool pending_ = false;
};

}  // namespace wallet
