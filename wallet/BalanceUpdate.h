#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace wallet {

// The one writer of the user's balance on the backend, as an absolute value. Writes go one at a
// time: the backend keeps whichever write arrives last, so two in flight could leave an older
// value standing. While one is in flight a newer value replaces any waiting one; a failed write
// is retried with the newest value after a growing pause, for as long as the device runs.
class BalanceUpdate : public platform::Component {
 public:
  static inline const platform::DeviceStatic<BalanceUpdate> Instance;  // first wins

  // Pauses before retrying a failed write: 1 s, doubling up to a minute.
  static constexpr double kFirstRetrySeconds = 1.0;
  static constexpr double kMaxRetrySeconds = 60.0;

  std::string userIdInput;  // the Session phone of the latest write
  platform::Ref<platform::Text> responseText;
  int32_t amount = 0;
  std::string theAmount;
  platform::Ref<platform::InputField> amountWritten;

  void SendBalanceUpdateRequest(int32_t balanceAmount);
  // Bound to the component's own screen: sends the typed amount, only where the developer
  // balance tools are on, and never one below zero.
  void BUpdateWithdraw();

  // True while a value waits or is in flight.
  bool Busy() const { return running_; }
  // The value waiting behind the one in flight, if any.
  std::optional<int32_t> Waiting() const { return waiting_; }

 protected:
  void Awake() override;
  void OnDisable() override;

 private:
  platform::Routine SendQueued();

  std::optional<int32_t> waiting_;
  bool running_ = false;
};

}  // namespace wallet
