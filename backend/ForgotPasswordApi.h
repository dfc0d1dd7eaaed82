#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace backend {

// The password-reset panel: checks the inputs, sends the phone number with the new password,
// and once the backend accepts fills the sign-in fields, signs in and closes.
class ForgotPasswordApi : public platform::Component {
 public:
  struct ResetRequest {
    std::string phone;
    std::string password;
    template <class Self, class Visit>
    static void Fields(Self& self, Visit&& visit) {
      visit("phone", self.phone);
      visit("password", self.password);
    }
  };

  platform::Ref<platform::InputField> phoneInput;
  platform::Ref<platform::InputField> passwordInput;
  platform::Ref<platform::InputField> confirmPasswordInput;
  platform::Ref<platform::Text> responseText;
  std::vector<platform::Ref<platform::Button>> btns;  // made usable whenever the panel opens

  // Bound to the send button.
  void ForgotPassword();
  // Reports the first failing check in the banner and the log.
  bool ValidateInputs(const std::string& phone, const std::string& password,
                      const std::string& confirmPassword);
  static bool IsValidPhoneNumber(std::string_view phone);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  platform::Routine Reset(std::string body);
};

}  // namespace backend
