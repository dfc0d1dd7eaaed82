#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Signal.h"
#include "platform/engine/Text.h"

namespace wallet {

// Fetches the operator's receiving numbers each time the deposit screen opens. A number is
// only ever one the latest successful fetch gave for that wallet: the user pays into it, so a
// configured, stale or misplaced number would send money astray.
class NumberRequest : public platform::Component {
 public:
  // Wallets by position; an account is matched to one by its "type", ignoring case.
  static constexpr std::array<std::string_view, 3> kWallets = {"bkash", "nagad", "rocket"};

  platform::Ref<platform::Text> responseText;
  std::array<std::string, 3> BtnNumber;  // 0 bKash, 1 Nagad, 2 Rocket; empty when unknown
  std::string url;                       // ApiBaseUrl + "/api/deposit/number/list"
  // Raised whenever BtnNumber changes, so a screen showing a number can follow.
  platform::Signal<> onNumbersChanged;

  // The position of `wallet` (any case) in kWallets, or -1.
  static int WalletIndex(std::string_view wallet);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  platform::Routine FetchNumbers();
  void SetNumbers(std::array<std::string, 3> numbers);
};

}  // namespace wallet
