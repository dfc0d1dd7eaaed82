#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace wallet {

// Polls the backend for the balance every 7 seconds from its start, shows it and refreshes the
// Session copy.
class GetBalanceUpdate : public platform::Component {
 public:
  static constexpr double kPollSeconds = 7.0;

  std::string phoneInput;  // the Session phone, copied once at start
  platform::Ref<platform::Text> balanceText;

  // One poll; public so a button may trigger one too.
  void GetBalance();

 protected:
  void Start() override;

 private:
  platform::Routine Poll(std::string phone);
};

}  // namespace wallet
