/*
 * Posts the registration fields as typed and keeps the user id from an accepted answer.
 * RegisterUser reads the six inputs once and starts the Register coroutine, which builds the form
 * through RegistrationForm, waits for the answer and reports to the log alone.
 */
#include "backend/RegAPI.h"

#include "backend/BackendRequest.h"
#include "backend/RegistrationForm.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonValue.h"

namespace backend {

using platform::json::JsonValue;

void RegAPI::RegisterUser() {
  // The texts are read before the request starts and travel by value, so later edits to the fields
  // do not change what is sent.
  StartCoroutine(Register(
      ScreenFeedback::FieldText(nameInputField), ScreenFeedback::FieldText(emailInputField),
      ScreenFeedback::FieldText(phoneInputField), ScreenFeedback::FieldText(referralIdInputField),
      ScreenFeedback::FieldText(passwordInputField),
      ScreenFeedback::FieldText(confirmPasswordInputField)));
}

platform::Routine RegAPI::Register(std::string name, std::string email, std::string phone,
                                   std::string referralId, std::string password,
                                   std::string confirmPassword) {
  auto response = co_await BackendRequest::Send(
      GetDevice(), BackendRequest::FormPost(registrationUrl,
                                            RegistrationForm::Fields(name, email, phone, referralId,
                                                                     password, confirmPassword)));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Registration failed: " + response.error);
    co_return;
  }
  Log().Info("Registration successful!");
  JsonValue root;
  if (!ResponseEnvelope::ParseObject(Log(), response.text, root))
    co_return;
  const JsonValue otpStatus = root["OTP-status"];
  const std::string message = root["message"].Text();
  // This status, not the finished transfer, decides acceptance; a missing "OTP-status" takes the
  // refusal branch. userID is written only on acceptance, so a refusal leaves an earlier id in
  // place.
  if (otpStatus.AsInteger() == 200) {
    userID = root["user_id"].Text();
    Log().Info("Registration successful. " + message);
    Log().Info("User ID: " + userID);
  } else {
    Log().Error("Registration failed. OTP status: " + otpStatus.Text());
    Log().Error("Message: " + message);
  }
}

}  // namespace backend
