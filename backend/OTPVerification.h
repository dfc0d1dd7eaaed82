#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace backend {

// The one-time-code panel: sends phone number and code, and once the backend accepts the code
// signs the user in with what the registration put into the sign-in fields.
class OTPVerification : public platform::Component {
 public:
  std::string otpVerificationUrl;  // ApiBaseUrl + "/api/verifying"
  platform::Ref<platform::InputField> phoneInputField;
  platform::Ref<platform::InputField> otpInputField;
  platform::Ref<platform::GameObject> login;  // the sign-in screen

  // Bound to the verify button.
  void VerifyOTP();

 private:
  platform::Routine Verify(std::string userId, std::string otp);
};

}  // namespace backend
