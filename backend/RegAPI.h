#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace backend {

// The bare registration: the same request as the form, without checks or anything on screen;
// it reads the answer's user id and logs.
class RegAPI : public platform::Component {
 public:
  std::string registrationUrl;  // ApiBaseUrl + "/api/register"
  platform::Ref<platform::InputField> nameInputField;
  platform::Ref<platform::InputField> emailInputField;
  platform::Ref<platform::InputField> phoneInputField;
  platform::Ref<platform::InputField> referralIdInputField;
  platform::Ref<platform::InputField> passwordInputField;
  platform::Ref<platform::InputField> confirmPasswordInputField;
  std::string userID;

  // Bound to a register button.
  void RegisterUser();

 private:
  platform::Routine Register(std::string name, std::string email, std::string phone,
                             std::string referralId, std::string password,
                             std::string confirmPassword);
};

}  // namespace backend
