/*
 * Checks a typed code with the backend and starts the sign-in once it is accepted. VerifyOTP trims
 * and tests both fields, then passes the values to the Verify coroutine, which posts them and
 * reads the answer. Acceptance takes two steps: the transfer must succeed, and the JSON status
 * inside it must be 200.
 */
#include "backend/OTPVerification.h"

#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/LoginManager.h"
#include "backend/ResponseEnvelope.h"
#include "backend/ScreenFeedback.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonValue.h"

namespace backend {

using platform::json::JsonValue;

void OTPVerification::VerifyOTP() {
  std::string userId = InputRules::Trim(ScreenFeedback::FieldText(phoneInputField));
  std::string otp = InputRules::Trim(ScreenFeedback::FieldText(otpInputField));
  // Tested after trimming, so a field holding only spaces counts as empty and no request is sent.
  if (userId.empty() || otp.empty()) {
    Log().Error("User ID or OTP cannot be empty.");
    ScreenFeedback::Status(GetDevice(), "User ID or OTP cannot be empty.", ScreenFeedback::kRed);
    return;
  }
  StartCoroutine(Verify(std::move(userId), std::move(otp)));
}

platform::Routine OTPVerification::Verify(std::string userId, std::string otp) {
  auto& device = GetDevice();
  std::vector<FormField> fields;
  fields.emplace_back("user_id", userId);
  fields.emplace_back("otp", otp);
  auto request = BackendRequest::FormPost(otpVerificationUrl, fields);
  auto response = co_await BackendRequest::Send(device, std::move(request));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("OTP verification failed: " + response.error);
    ScreenFeedback::Status(device, "OTP verification failed: " + response.error,
                           ScreenFeedback::kRed);
    co_return;
  }
  Log().Info("OTP verification successful! Response: " + response.text);
  JsonValue root;
  if (!ResponseEnvelope::ParseObject(Log(), response.text, root))
    co_return;
  // Kept as a value rather than text, so that an absent message can be told from an empty one and
  // replaced by a fallback in either branch.
  const JsonValue message = root["message"];
  if (root["status"].AsInteger() == 200) {
    Log().Info("OTP verification successful. Message: " +
               (message.Present() ? message.Text() : std::string("No message provided.")));
    Log().Info("OTP verification successful. Message:  LoginSystem");
    // LoginSystem takes no arguments and reads the manager's own two input fields, so those must
    // be filled before the code is accepted; the userId sent here is not passed on.
    if (auto* manager = LoginManager::Instance.Get(device)) {
      manager->LoginSystem();
    } else {
      Log().Error("No sign-in screen to sign in with");
    }
  } else {
    const std::string text = message.Present() ? message.Text() : std::string("Unknown error.");
    Log().Error("OTP verification failed. Message: " + text);
    ScreenFeedback::Status(device, "OTP verification failed: " + text, ScreenFeedback::kRed);
  }
}

}  // namespace backend
