#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"

namespace backend {

// The registration form: terms, input rules, the registration request, and the hand-over to
// the one-time-code panel.
class RegAPI2 : public platform::Component {
 public:
  std::string registrationUrl;  // ApiBaseUrl + "/api/register"
  platform::Ref<platform::InputField> nameInputField;
  platform::Ref<platform::InputField> emailInputField;
  platform::Ref<platform::InputField> phoneInputField;
  platform::Ref<platform::InputField> referralIdInputField;
  platform::Ref<platform::InputField> passwordInputField;
  platform::Ref<platform::InputField> confirmPasswordInputField;
  platform::Ref<platform::Toggle> acceptTermsToggle;
  platform::Ref<platform::Text> acceptTermsErrorText;
  int32_t userID = 0;
  platform::Ref<platform::GameObject> oTPVerification;

  // Bound to the register button.
  void RegisterUser();
  // Reads a registration answer into userID and logs; the form's own routine does not use it.
  void HandleRegistrationResponse(const std::string& responseText);

 private:
  platform::Routine Register(std::string name, std::string email, std::string phone,
                             std::string referralId, std::string password,
                             std::string confirmPassword);
};

}  // namespace backend
