/*
 * Checks a registration form, posts it and prepares the sign-in that follows the code check.
 * RegisterUser stops at the first broken rule and otherwise starts Register, which judges the
 * answer, copies phone and password into the LoginManager's fields and opens the code panel.
 * HandleRegistrationResponse is a separate, stricter reader of the same kind of answer: it needs
 * an explicit status and is the only place that sets userID.
 */
#include "backend/RegAPI2.h"

#include <limits>

#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/LoginManager.h"
#include "backend/RegistrationForm.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/contract/AccountRules.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonValue.h"

namespace backend {

using platform::json::JsonValue;

void RegAPI2::RegisterUser() {
  // A missing toggle counts as terms not accepted, so a form without one cannot register.
  if (!acceptTermsToggle || !acceptTermsToggle->isOn()) {
    Log().Error("You must accept the terms and conditions to register.");
    if (acceptTermsErrorText)
      acceptTermsErrorText->text = "Please accept the terms and conditions.";
    return;
  }
  const std::string name = ScreenFeedback::FieldText(nameInputField);
  const std::string email = ScreenFeedback::FieldText(emailInputField);
  const std::string phone = ScreenFeedback::FieldText(phoneInputField);
  const std::string referralId = ScreenFeedback::FieldText(referralIdInputField);
  const std::string password = ScreenFeedback::FieldText(passwordInputField);
  const std::string confirmPassword = ScreenFeedback::FieldText(confirmPasswordInputField);

  auto& device = GetDevice();
  // Returns void, which lets each check show its message and leave in a single return statement. A
  // null second argument skips the log line. The captures are by reference, which holds because
  // the lambda is called only while RegisterUser is running.
  auto refuse = [&](const char* shown, const char* logged) {
    if (logged)
      Log().Error(logged);
    ScreenFeedback::Status(device, shown, ScreenFeedback::kRed);
  };
  // The checks run in a fixed order and end at the first failure, so the user sees one message at
  // a time: a bad email hides a bad phone number until it is corrected.
  if (email.empty() || !InputRules::IsValidEmail(email))
    return refuse("Invalid email address!", "Invalid email address!");
  if (phone.empty() || !InputRules::IsValidPhoneNumber(phone))
    return refuse("Invalid phone number!", "Invalid phone number!");
  // Four characters is the real limit; the message the users know speaks of eight.
  if (InputRules::CharacterCount(password) < platform::contract::kMinPasswordCharacters)
    return refuse("Password must be at least 8 characters long!",
                  "Password must be at least 4 characters long!");
  if (password != confirmPassword)
    return refuse("Passwords do not match!", nullptr);
  // Compares the raw texts, so a password that differs from the phone number only by a space
  // passes this test.
  if (password == phone)
    return refuse("Password and phone number cannot be the same.",
                  "Password and phone number cannot be the same.");

  // The coroutine's parameters are its own copies; these locals are gone by the time the answer
  // arrives.
  StartCoroutine(Register(name, email, phone, referralId, password, confirmPassword));
}

platform::Routine RegAPI2::Register(std::string name, std::string email, std::string phone,
                                    std::string referralId, std::string password,
                                    std::string confirmPassword) {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(
      device, BackendRequest::FormPost(registrationUrl,
                                       RegistrationForm::Fields(name, email, phone, referralId,
                                                                password, confirmPassword)));
  if (!BackendRequest::Succeeded(response)) {
    ScreenFeedback::Status(device, "Registration failed: " + response.error, ScreenFeedback::kRed);
    co_return;
  }
  // An answer that says in so many words that the registration was refused must not read as a
  // success: no code was sent, so the code panel would only wait for one. Anything else that
  // arrives with a successful transfer counts as a registration.
  const auto envelope = ResponseEnvelope::Read(response.text);
  if (envelope.IsObject()) {
    JsonValue otpStatus = envelope["OTP-status"];
    // The underscore spelling is consulted only when the hyphenated key is absent; if both are
    // there, "OTP-status" wins.
    if (!otpStatus.Present())
      otpStatus = envelope["otp_status"];
    // Only a readable code other than 200 refuses. A 400 stops here, while a 200, a missing status
    // or one that yields no integer goes on to the success path.
    if (const auto code = otpStatus.AsInteger(); code && *code != 200) {
      const std::string message = envelope.Message();
      Log().Error("Registration failed. OTP status: " + std::to_string(*code));
      Log().Error("Message: " + message);
      // The backend's message is preferred; with an empty one, code 400 shows as "Registration
      // failed: OTP status 400".
      ScreenFeedback::Status(
          device,
          "Registration failed: " +
              (message.empty() ? "OTP status " + std::to_string(*code) : message),
          ScreenFeedback::kRed);
      co_return;
    }
  }
  Log().Info("Registration successful!");
  ScreenFeedback::Status(device, "Registration successful.", ScreenFeedback::kGreen);
  // The later sign-in reads its credentials from these two fields, so they are filled before the
  // code panel opens. A missing manager or field is skipped and does not keep the panel closed.
  if (auto* login = LoginManager::Instance.Get(device)) {
    if (login->phoneInputField)
      login->phoneInputField->SetText(ScreenFeedback::FieldText(phoneInputField));
    if (login->passwordInputField)
      login->passwordInputField->SetText(ScreenFeedback::FieldText(passwordInputField));
  }
  if (oTPVerification)
    oTPVerification->SetActive(true);
}

void RegAPI2::HandleRegistrationResponse(const std::string& responseText) {
  Log().Info("Response Text: " + responseText);
  JsonValue root;
  if (!ResponseEnvelope::ParseObject(Log(), responseText, root))
    return;
  JsonValue otpStatus = root["OTP-status"];
  if (!otpStatus.Present())
    otpStatus = root["otp_status"];
  // Unlike in Register, a missing status is an error here, and userID keeps its earlier value.
  if (!otpStatus.Present()) {
    Log().Error("OTP status field is missing in JSON response.");
    return;
  }
  // Leaves before the comparison below, because dereferencing an empty optional would be
  // undefined.
  const auto code = otpStatus.IntegerValue();
  if (!code) {
    Log().Error("OTP status is not an integer.");
    return;
  }
  const std::string message = root["message"].Text();
  if (*code == 200) {
    const int64_t id = root["user_id"].AsInteger().value_or(0);
    // The id is read as 64 bits and narrowed only when it fits: 3000000000 becomes 0 instead of
    // wrapping to a negative number. Since a missing id also becomes 0, a 0 in userID does not
    // tell the two cases apart.
    userID =
        (id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max())
            ? static_cast<int32_t>(id)
            : 0;
    Log().Info("Registration successful. " + message);
    Log().Info("User ID: " + std::to_string(userID));
  } else {
    Log().Error("Registration failed. OTP status: " + std::to_string(*code));
    Log().Error("Message: " + message);
  }
}

}  // namespace backend
